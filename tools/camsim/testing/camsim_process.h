/*
 * Starts the camsim simulator as a child process for a test, optionally under a launcher command.
 * The constructor reads the child's stdout up to a "ready" line and fills a name-to-port map and a
 * name-to-audio-ports map. Lookups of unknown names return 0, or a pair of zeros, so a test can
 * assert on the result. The destructor sends SIGTERM and waits for the child, so the object's
 * lifetime bounds the simulator's.
 */
#pragma once
// Runs vantrel-camsim as a child process for a test and reads the ports it
// chose from its stdout.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Passed to the spawn calls so the child inherits this process's environment.
extern char** environ;

namespace vtl::camsim::testing {

class CamsimProcess {
  public:
    // `launcher`, when given, runs the simulator (such as nsenter into a
    // test's peer namespace); it is looked up in PATH.
    explicit CamsimProcess(std::vector<std::string> arguments,
                           std::vector<std::string> launcher = {}) {
        const char* dir = std::getenv("VANTREL_BIN_DIR");
        // Without VANTREL_BIN_DIR, the binary is looked for in the current directory.
        const std::string program = std::string(dir ? dir : ".") + "/vantrel-camsim";
        arguments.insert(arguments.begin(), program);
        // Launcher words go in front of the program, so argv reads: launcher words, program, then
        // the caller's arguments.
        arguments.insert(arguments.begin(), launcher.begin(), launcher.end());
        // Appended last, after all of the caller's own arguments.
        arguments.push_back("--seconds");
        arguments.push_back("120");
        // These pointers point into `arguments`, which must stay unchanged until the spawn has
        // been made.
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        // If the pipe fails, `pid_` stays -1: no ports are read and the destructor does nothing.
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, and the child closes its copy of the
        // read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Without a launcher the program path is run directly; with one, `posix_spawnp` searches
        // PATH for `launcher[0]`.
        const int spawned =
            launcher.empty()
                ? posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ)
                : posix_spawnp(&pid_, launcher[0].c_str(), &actions, nullptr, argv.data(), environ);
        // On failure `pid_` is set to -1, so the read loop is skipped and the destructor signals
        // nothing.
        if (spawned != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[256];
        // "KIND NAME listening on ADDRESS:PORT" lines, then "ready".
        while (pid_ > 0 && std::fgets(line, sizeof line, lines)) {
            char kind[16], name[64], where[128];
            if (std::sscanf(line, "%15s %63s listening on %127s", kind, name, where) == 3) {
                const char* colon = std::strrchr(where, ':');
                if (colon) ports_[name] = uint16_t(std::atoi(colon + 1));
            }
            char mic[128], speaker[128];
            // An audio line names two addresses, and the pair is stored only when both have a
            // colon.
            if (std::sscanf(line, "audio %63s mic %127s speaker %127s", name, mic, speaker) == 3) {
                const char* m = std::strrchr(mic, ':');
                const char* s = std::strrchr(speaker, ':');
                if (m && s)
                    audioPorts_[name] = {uint16_t(std::atoi(m + 1)), uint16_t(std::atoi(s + 1))};
            }
            // `fgets` keeps the newline, so the match is made against "ready\n".
            if (std::string(line) == "ready\n") break;
        }
        // Closing the FILE also closes the pipe's read end.
        std::fclose(lines);
    }

    ~CamsimProcess() {
        // No child was started, so there is nothing to signal or reap.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    uint16_t port(const std::string& name) const {
        auto it = ports_.find(name);
        return it == ports_.end() ? 0 : it->second;
    }
    // A camera's audio service: the microphone port, then the speaker port.
    std::pair<uint16_t, uint16_t> audioPorts(const std::string& name) const {
        auto it = audioPorts_.find(name);
        return it == audioPorts_.end() ? std::pair<uint16_t, uint16_t>{} : it->second;
    }
    // Counts only the listening lines, not the audio lines.
    size_t count() const { return ports_.size(); }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::map<std::string, uint16_t> ports_;
    std::map<std::string, std::pair<uint16_t, uint16_t>> audioPorts_;
};

}  // namespace vtl::camsim::testing
