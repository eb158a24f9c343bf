#pragma once
// How a recorder reacts to the errno a writer returned: the writers only
// report errno values, the recorder turns them into notifications.

namespace vtl::avi {

enum class WriteFailure {
    DiskFull,         // ENOSPC, EDQUOT: the recording ends
    MissingOrExists,  // ENOENT, EEXIST: the file cannot be created where asked
    ShareLost,        // EIO, ENOTCONN, ESTALE, EHOSTDOWN: reported, writing goes on
    Other,
};

WriteFailure classifyWriteError(int error);

}  // namespace vtl::avi
