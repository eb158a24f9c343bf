#pragma once
// A program this process started and owns: started by absolute path, known
// by its pid until it is reaped, and ended only through that pid. Every wait
// is bounded.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vtl::os {

class NamedEvent;

// Sibling programs live in the program folder: $VANTREL_PROGRAM_PATH when it
// names an absolute folder (tests put stand-ins there), else the folder of the
// running executable.
std::filesystem::path programFolder();
// `name` (a bare file name) in the program folder.
std::filesystem::path siblingProgram(const std::string& name);

class ChildProcess {
  public:
    // How a stop ended the child.
    enum class Ended { AlreadyGone, OnRequest, Terminated, Killed };

    struct StopBounds {
        int requestMs = 10'000;   // after the event, before SIGTERM
        int terminateMs = 2'000;  // after SIGTERM, before SIGKILL
    };

    // Starts `program` (an absolute path) with `args` (argv[1]...) and this
    // process's environment, or `environment` when given. Nothing, with the
    // reason in `why`, when it cannot be started.
    static std::optional<ChildProcess> start(const std::filesystem::path& program,
                                             const std::vector<std::string>& args = {},
                                             std::string* why = nullptr,
                                             const std::vector<std::string>* environment = nullptr);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is ended (SIGKILL) and reaped, so none is left
    // behind as a zombie or an orphan.
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // Looks without waiting; reaps the child when it has ended.
    bool running();
    // Waits up to `timeoutMs` for the end; the wait status, or nothing when it
    // still runs.
    std::optional<int> waitFor(int timeoutMs);
    // The wait status once reaped.
    std::optional<int> status() const { return status_; }

    // Sets `request` (when given) and waits; then SIGTERM to this child's
    // pid and waits; then SIGKILL and reaps it. Never signals any other
    // process.
    Ended stop(NamedEvent* request, StopBounds bounds);

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    bool reap(bool block);
    void killNow();
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace vtl::os
