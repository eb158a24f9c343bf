#pragma once
// Replacing a whole file so that a reader sees either the old or the new
// contents, and a power cut leaves one of them on disk: the contents go to
// "<target>.tmp", which is flushed, renamed over the target and followed by a
// flush of the folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vtl::os {

struct ReplaceOptions {
    // Further attempts after a failed rename, and the wait before each.
    int renameRetries = 0;
    std::chrono::milliseconds retryDelay{10};
    // The rename step; tests put a failing one here. Returns 0 or an errno.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// Returns 0 or the errno of the failed step. On failure the target is left
// as it was and the temporary file is removed.
int replaceFileContents(const std::filesystem::path& target, std::string_view contents,
                        const ReplaceOptions& options = {});

}  // namespace vtl::os
