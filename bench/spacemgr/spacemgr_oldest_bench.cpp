// The space manager's first deletion candidate among 100 000 recordings,
// once spread over 11 day folders (about 9100 files each) and once in one
// folder, against `find ROOT -name '*.avi' | sort` on the same tree, both
// with a warm cache, taking turns. Prints the medians and the ratio
// (space manager ÷ find; target: under 1 s). Then the time from a stop
// request to the end of a deletion run that is busy deleting.
//
// Usage: bench_spacemgr_oldest [folder]   (default: a folder beside this
// program; the trees are removed at the end)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/drive_map.h"
#include "spacemgr/core/space_manager.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl;

constexpr int kRecordings = 100'000;
constexpr int kRounds = 5;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Recording names spread over `days` day folders, created in random order so
// that the folder order tells nothing.
void buildTree(const fs::path& root, int days) {
    std::vector<int> order(kRecordings);
    for (int i = 0; i < kRecordings; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int day = 1; day <= days; ++day) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "2026/01/%.2d", day);
        fs::create_directories(root / folder);
    }
    const int perDay = (kRecordings + days - 1) / days;
    for (int i : order) {
        const int day = i / perDay + 1;
        const int inDay = i % perDay;
        const int second = inDay % 86400;
        char name[160];
        std::snprintf(name, sizeof name,
                      "2026/01/%.2d/10.0.0.%d-80-1-202601%.2d_%.2d%.2d%.2d-202601%.2d_235959.avi",
                      day, inDay / 86400 + 1, day, second / 3600, second / 60 % 60, second % 60,
                      day);
        const int fd = ::open((root / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

std::string firstCandidate(const fs::path& root) {
    auto opened = os::RecordingRoot::open(root);
    if (!opened) return {};
    spacemgr::SpaceCleaner cleaner(std::move(*opened));
    spacemgr::StopFlag stop;
    if (cleaner.refill(stop) != spacemgr::RefillResult::Queued) return {};
    return cleaner.queue().entries().front().name;
}

std::string findAndSort(const fs::path& root) {
    const std::string command = "find '" + root.string() + "' -name '*.avi' | LC_ALL=C sort";
    std::string first;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        // Read all of it: sort only answers once its input is complete.
        while (std::fgets(line, sizeof line, pipe))
            if (first.empty()) first = line;
        ::pclose(pipe);
    }
    return first;
}

void compare(const fs::path& root, int days, const char* shape) {
    buildTree(root, days);
    const std::string ours = firstCandidate(root);  // warm-up for both
    findAndSort(root);
    std::vector<double> oursTimes, findTimes;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        firstCandidate(root);
        oursTimes.push_back(secondsSince(start));
        start = std::chrono::steady_clock::now();
        findAndSort(root);
        findTimes.push_back(secondsSince(start));
    }
    const double a = median(oursTimes), b = median(findTimes);
    std::printf(
        "oldest of %d recordings in %s: space manager %.3f s, find|sort %.3f s, "
        "ratio %.2f; %s 1 s (first: %s)\n",
        kRecordings, shape, a, b, a / b, a < 1.0 ? "under" : "NOT under", ours.c_str());
}

// A deletion run told to stop from another thread while it deletes.
void stopWhileDeleting(const fs::path& root) {
    auto space = os::querySpace(root);
    if (!space) return;
    spacemgr::SpaceManagerSettings settings;
    // Anything below the whole drive free counts as full: it deletes on and on.
    settings.thresholdMb = space->totalBytes >> 20;
    std::vector<double> reactions;
    for (int round = 0; round < kRounds; ++round) {
        spacemgr::SpaceManager manager(root, settings, os::clock());
        std::atomic<int> deleted{0};
        manager.setObserver([&deleted](const std::string&) { ++deleted; });
        spacemgr::StopFlag stop;
        std::chrono::steady_clock::time_point asked;
        // Asked once the run is well into deleting, past its queue refill.
        std::thread stopper([&] {
            while (deleted < 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            asked = std::chrono::steady_clock::now();
            stop.request();
        });
        const spacemgr::SpaceManager::Turn turn = manager.checkOnce(stop);
        const double reaction = secondsSince(asked);
        stopper.join();
        if (!turn.stopped) {
            std::printf("stop while deleting: the run ended before the stop (%llu deletions)\n",
                        (unsigned long long)turn.deletions);
            return;
        }
        reactions.push_back(reaction);
    }
    std::printf(
        "stop while deleting: the run ended %.2f ms after the request (median of %d; "
        "max %.2f ms)\n",
        median(reactions) * 1000, kRounds,
        *std::max_element(reactions.begin(), reactions.end()) * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path();
    const fs::path work = base / "spacemgr-bench";
    fs::remove_all(work);
    compare(work / "days", 11, "11 day folders");
    compare(work / "one", 1, "one folder");
    stopWhileDeleting(work / "one");
    fs::remove_all(work);
    return 0;
}
