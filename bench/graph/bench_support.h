/*
 * Helpers shared by the graph benchmarks. findModules registers the modules found in the bin
 * folder beside the benchmarks' own folder, and processCpuSeconds and childCpuSeconds report user
 * plus system time, for this process or for started children. ReplaySource is a filter with one
 * output pin. On its streaming thread it copies each prepared payload, in order, into a sample and
 * then ends the stream. It borrows the payload list, so that list must outlive any run of the
 * graph.
 */
#pragma once
// Shared by the graph benchmarks: finding the stock filters from bench/,
// CPU time of this process and of a child, and a source that replays
// prepared samples.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/com/registry.h"
#include "platform/graph/source_stream_pin.h"
#include "platform/os/suite_folder.h"

namespace vtl::bench {

inline void findModules() {
    // Benchmarks live in build/bench, the modules in build/bin.
    com::Registry::instance().scan(vtl::os::executableFolder().parent_path() / "bin");
}

// Converts a timeval to seconds, for example 2 s and 500000 µs gives 2.5.
inline double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// User plus system time of this whole process, so threads started by a graph count too.
inline double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `processes` copies of `argv` at once and returns their CPU seconds
// (user + system) together; negative when one cannot start or fails.
inline double childCpuSeconds(const std::vector<const char*>& argv, int processes = 1) {
    // execvp needs mutable char pointers ending in nullptr. The strings themselves are not copied,
    // so argv's strings must live until the forks are done.
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    std::vector<pid_t> children;
    bool succeeded = true;
    for (int i = 0; i < processes && succeeded; ++i) {
        const pid_t pid = fork();
        // In the child, execvp returns only on failure. _exit(127) then ends the child without
        // running the parent's exit handlers or flushing its copied stdio buffers.
        if (pid == 0) {
            execvp(args[0], args.data());
            _exit(127);
        }
        // A failed fork stops further starts, but children already started are still waited for
        // below.
        if (pid < 0) {
            succeeded = false;
        } else {
            children.push_back(pid);
        }
    }
    double total = 0;
    for (pid_t pid : children) {
        int status = 0;
        rusage usage{};
        // wait4 returns each child's own usage. A child that exits non-zero or by signal marks the
        // whole result as failed, yet its time is still added.
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            succeeded = false;
        }
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return succeeded ? total : -1;
}

// Replays prepared payloads, one a sample, unstamped, then ends the stream.
class ReplaySource final : public graph::BaseFilter {
  public:
    // payloads is borrowed, not owned. bufferSize becomes the size of each sample buffer, so every
    // payload must fit in it.
    ReplaySource(graph::MediaType type, const std::vector<std::vector<uint8_t>>* payloads,
                 int32_t bufferSize)
        : BaseFilter(com::Guid{}, "replay") {
        addPin(std::make_unique<Out>(this, std::move(type), payloads, bufferSize));
    }

  private:
    class Out final : public graph::SourceStreamPin {
      public:
        Out(BaseFilter* f, graph::MediaType type, const std::vector<std::vector<uint8_t>>* payloads,
            int32_t bufferSize)
            : SourceStreamPin(f, "Output"),
              type_(std::move(type)),
              payloads_(payloads),
              bufferSize_(bufferSize) {}
        // Only major type and subtype are compared; the format block is ignored.
        com::Result CheckMediaType(const graph::MediaType& t) override {
            return t.majorType == type_.majorType && t.subtype == type_.subtype
                       ? com::S_OK
                       : graph::E_TYPE_NOT_ACCEPTED;
        }
        // Offers exactly one type, the one given at construction.
        com::Result ProposeMediaType(int index, graph::MediaType* t) override {
            if (index > 0) return com::S_FALSE;
            *t = type_;
            return com::S_OK;
        }
        // Asks for 4 buffers of the construction size whatever the downstream request says,
        // because FillBuffer copies each whole payload into one sample.
        com::Result DecideBufferSize(const graph::AllocatorProperties&,
                                     graph::AllocatorProperties* w) override {
            w->buffers = 4;
            w->bufferSize = bufferSize_;
            return com::S_OK;
        }

      protected:
        // Resets the position on each streaming start, so every Run replays the list from the
        // first payload.
        void OnThreadStart() override { next_ = 0; }
        com::Result FillBuffer(graph::Sample* sample) override {
            // S_FALSE after the last payload ends the stream.
            if (next_ >= payloads_->size()) return com::S_FALSE;
            const auto& p = (*payloads_)[next_++];
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            std::copy(p.begin(), p.end(), data);
            sample->SetActualDataLength(static_cast<int32_t>(p.size()));
            // Every sample is marked a sync point, and no time stamps are set.
            sample->SetSyncPoint(true);
            return com::S_OK;
        }

      private:
        graph::MediaType type_;
        const std::vector<std::vector<uint8_t>>* payloads_;
        int32_t bufferSize_;
        size_t next_ = 0;
    };
};

}  // namespace vtl::bench
