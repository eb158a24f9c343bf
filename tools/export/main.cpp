// vantrel-export ADDRESS-PORT-CHANNEL FROM TO OUT
// Exports one camera channel's recordings between two local times
// ("YYYYmmdd_HHMMSS") into OUT, from the folder the viewer browses.
// Ctrl+C cancels and leaves no file behind.

#include <csignal>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "common/drive_settings.h"
#include "viewer/core/exporter.h"
#include "viewer/core/viewer_settings.h"

namespace {

// A signal handler may only store to a volatile sig_atomic_t; the progress callback reads it to
// stop the export.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) {
    interrupted = 1;
}

// Status 2 marks every usage error: wrong argument count, a bad channel or time, or a bad range.
int usage() {
    std::fprintf(stderr,
                 "usage: vantrel-export ADDRESS-PORT-CHANNEL FROM TO OUT\n"
                 "  FROM, TO: local times as YYYYmmdd_HHMMSS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vtl;
    if (argc != 5) return usage();
    auto channel = viewer::parseExportChannel(argv[1]);
    auto from = viewer::parseExportTime(argv[2]);
    auto to = viewer::parseExportTime(argv[3]);
    // An empty or reversed range is refused: FROM must be strictly before TO.
    if (!channel || !from || !to || !(*from < *to)) return usage();

    const auto settings = viewer::ViewerSettings::load(viewer::viewerSettingsFile());
    const auto drives = common::loadDriveMap();
    // Finds the folder the viewer browses, on drive C when the settings name none, then maps that
    // stored path to a real one through the drive map.
    const std::string stored =
        viewer::browseRoot(settings.drive().value_or('C'), settings.folderPart);
    auto root = drives.toRealPath(stored);
    if (!root) {
        std::fprintf(stderr, "vantrel-export: no folder for %s\n", stored.c_str());
        return 1;
    }
    // Keeps FFmpeg's own logging to errors so the progress line stays readable.
    av_log_set_level(AV_LOG_ERROR);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    viewer::ExportRequest request;
    request.root = *root;
    request.channel = *channel;
    request.from = *from;
    request.to = *to;
    request.output = argv[4];
    // Redraws the percentage in place on stderr; returning false once SIGINT or SIGTERM has
    // arrived asks exportRange to cancel.
    const auto result = viewer::exportRange(request, [](int percent) {
        std::fprintf(stderr, "\r%3d %%", percent);
        return interrupted == 0;
    });
    std::fprintf(stderr, "\n");
    if (result.error != 0) {
        std::fprintf(stderr, "vantrel-export: %s\n", result.message.c_str());
        // 130 follows the shell's 128 plus SIGINT convention for an interrupted run.
        return result.cancelled ? 130 : 1;
    }
    std::printf("%s: %s, %llu video frames from %zu recordings\n", argv[4], result.format.c_str(),
                static_cast<unsigned long long>(result.videoFrames), result.segments);
    return 0;
}
