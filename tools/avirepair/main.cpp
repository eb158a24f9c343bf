// vantrel-avirepair: makes recordings whose writer was killed before it
// finished playable again. See --help.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/avi/avi_repair.h"
#include "platform/media/fourcc.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// These exit codes match the exit status described in printHelp.
constexpr int kExitOk = 0;
constexpr int kExitNotAllRepaired = 1;
constexpr int kExitUsage = 2;

void printHelp() {
    std::printf(
        "Usage: vantrel-avirepair FILE...\n"
        "\n"
        "Repairs AVI recordings whose writer was stopped before finishing them\n"
        "(their header area is still zero): keeps every frame and audio block that\n"
        "reached the disk whole, rebuilds the index and the header from them, and\n"
        "brings the event index (.idx) beside the file to the same frame count.\n"
        "The original is replaced only by a finished copy written beside it.\n"
        "\n"
        "For each FILE one line: \"repaired\", \"complete\" (nothing to do), \"in use\",\n"
        "\"not repairable\" or \"failed\", with the reason.\n"
        "\n"
        "Exit status: 0 every file is complete now; 1 some file was not repaired;\n"
        "2 usage error.\n");
}

std::string describe(const vtl::avi::RepairReport& report) {
    using vtl::media::fourccText;
    std::string text = std::to_string(report.videoFrames) + " video frames";
    // A codec of 0 leaves out the video details and prints only the frame count.
    if (report.video && report.video->codec != 0) {
        text += " (" + fourccText(report.video->codec) + " " + std::to_string(report.video->width) +
                "x" + std::to_string(report.video->height) + ", " +
                std::to_string(report.video->effectiveFrameRate()) + " fps)";
    }
    if (report.audio) {
        text += ", " + std::to_string(report.audioBlocks) + " audio blocks (" +
                fourccText(report.audio->codec) + " " + std::to_string(report.audio->sampleRateHz) +
                " Hz)";
    }
    if (report.droppedBytes > 0) {
        text +=
            ", " + std::to_string(report.droppedBytes) + " bytes of an unfinished chunk dropped";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument at all the tool exits with the usage code 2.
    if (argc < 2) {
        std::fprintf(stderr, "vantrel-avirepair: no file given (see --help)\n");
        return kExitUsage;
    }
    // The first pass checks options before any file is touched; "--" ends the check, so later
    // names that start with "-" count as files.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return kExitOk;
        }
        // Any other argument starting with "-", a lone "-" included, is a usage error.
        if (arg.starts_with("-")) {
            std::fprintf(stderr, "vantrel-avirepair: unknown option %s (see --help)\n", argv[i]);
            return kExitUsage;
        }
    }
    // Damaged frames are expected here; the decoders need not say so.
    av_log_set_level(AV_LOG_QUIET);

    int status = kExitOk;
    bool options = true;
    // The second pass skips only the first "--"; after it every argument, another "--" included,
    // is repaired as a file.
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
            continue;
        }
        using vtl::avi::RepairOutcome;
        const auto report = vtl::avi::repairRecording(argv[i]);
        switch (report.outcome) {
            case RepairOutcome::Repaired:
                // A repair that reports an error still prints "repaired" with the message
                // appended, but it sets exit status 1.
                std::printf("%s: repaired: %s%s%s\n", argv[i], describe(report).c_str(),
                            report.error ? "; " : "", report.error ? report.message.c_str() : "");
                if (report.error) status = kExitNotAllRepaired;
                break;
            // Complete files leave the status as it is.
            case RepairOutcome::Complete:
                std::printf("%s: complete\n", argv[i]);
                break;
            case RepairOutcome::InUse:
                std::printf("%s: in use: %s\n", argv[i], report.message.c_str());
                status = kExitNotAllRepaired;
                break;
            case RepairOutcome::NotRepairable:
                std::printf("%s: not repairable: %s\n", argv[i], report.message.c_str());
                status = kExitNotAllRepaired;
                break;
            case RepairOutcome::Failed:
                std::printf("%s: failed: %s\n", argv[i], report.message.c_str());
                status = kExitNotAllRepaired;
                break;
        }
    }
    // Once any file set status 1 it stays 1, whatever later files do.
    return status;
}
