/*
 * Sorts an errno value from a writer into the recorder's failure kinds. Any code not listed, zero
 * included, becomes Other.
 */
#include "formats/avi/write_error.h"

#include <cerrno>

namespace vtl::avi {

WriteFailure classifyWriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return WriteFailure::DiskFull;
        case ENOENT:
        case EEXIST:
            return WriteFailure::MissingOrExists;
        case EIO:
        case ENOTCONN:
        case ESTALE:
        case EHOSTDOWN:
            return WriteFailure::ShareLost;
        default:
            return WriteFailure::Other;
    }
}

}  // namespace vtl::avi
