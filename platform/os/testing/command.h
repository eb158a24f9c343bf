#pragma once
// Test support: the standard output of a shell command (the independent
// tools tests check written files with: ffprobe, ffmpeg, python3, identify).

#include <cstdio>
#include <string>

namespace vtl::os::testing {

// The command's standard output, without the trailing line break.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace vtl::os::testing
