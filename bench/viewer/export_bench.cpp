// The viewer's export against ffmpeg doing the same cut in one run: two
// adjacent three-minute MPEG-4 recordings (352×288, 25 fps, video only, so
// both sides copy every stream), cut from 1:00 into the first to 2:00 into
// the second. ffmpeg reads both through its concat demuxer with input-side
// -ss/-to and -c copy into MP4. The runs take turns; prints the median
// time ratio (export ÷ ffmpeg) and both frame counts.
//
// Usage: bench_viewer_export [folder]   (default: a folder beside this program)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/tests/test_media.h"
#include "viewer/core/exporter.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl;

// At 25 frames per second each frame is 40 000 on the 1 000 000-per-second scale used below, and
// 180 seconds gives 4 500 frames a segment.
constexpr int kFps = 25;
constexpr int kSegmentSeconds = 180;
// An odd round count puts the median at one index: with 5 rounds, the third sorted time, index 2.
constexpr int kRounds = 5;

// Elapsed seconds on the steady clock, which does not jump when the system clock is set.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes one recording of kSegmentSeconds into the day folders dayFolderNames gives for its start,
// named from the channel, both times and the finished kind, and returns its path.
fs::path writeSegment(const fs::path& root, const common::RecordingTime& start,
                      const common::RecordingTime& end,
                      const std::vector<media::EncodedFrame>& gop) {
    const auto names = common::dayFolderNames(start, common::TreeKind::Recordings);
    const fs::path folder = root / names[0] / names[1] / names[2];
    fs::create_directories(folder);
    const fs::path path =
        folder / *common::formatRecordingFileName(
                     {"10.0.0.1", 80, 1, start, end, common::RecordingFileKind::Finished});
    auto writer = avi::AviWriter::open(
        path, avi::StreamDescription::video(media::makeFourcc("MP4S"), kFps, 1'000'000, 352, 288),
        std::nullopt);
    // Frame i takes gop[i % size], so with the one-second group built in main every second starts
    // with its key frame.
    for (int i = 0; i < kSegmentSeconds * kFps; ++i) {
        const auto& frame = gop[size_t(i) % gop.size()];
        // The first three fields are the frame number, its whole second and its offset within that
        // second: frame 37 gives 37, 1 and 12 × 40 000 = 480 000.
        writer.writer->writeVideo(frame.data, avi::FrameType(frame.frameType),
                                  {uint32_t(i), uint32_t(i / kFps), uint32_t(i % kFps * 40000), 0});
    }
    writer.writer->finish();
    writer.writer->close();
    return path;
}

// Counts the video packets ffprobe reads from the file. The csv output is the bare number,
// stripped of its newline so it prints inline.
std::string frames(const fs::path& file) {
    auto r = avi::test::run(
        "ffprobe -v error -select_streams v -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 " +
        avi::test::quote(file));
    r.output.erase(std::remove(r.output.begin(), r.output.end(), '\n'), r.output.end());
    return r.output;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    // Without an argument the work folder sits beside the executable, found through the Linux
    // /proc/self/exe link.
    const fs::path work = argc > 1 ? fs::path(argv[1])
                                   : fs::canonical("/proc/self/exe").parent_path() / "export-bench";
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path root = work / "save";
    // One encoded second, repeated: every group starts with a key frame.
    const auto gop = avi::test::encodeVideo("MP4S", kFps, 352, 288, kFps, 0);
    // The first segment ends at midnight and the second starts there, so they land in different
    // day folders and the cut crosses the day change.
    const auto a = writeSegment(root, {2005, 12, 6, 23, 57, 0}, {2005, 12, 7, 0, 0, 0}, gop);
    const auto b = writeSegment(root, {2005, 12, 7, 0, 0, 0}, {2005, 12, 7, 0, 3, 0}, gop);
    // The concat list holds absolute paths, which is why ffmpeg below needs -safe 0.
    std::ofstream(work / "list.txt")
        << "file '" << a.string() << "'\nfile '" << b.string() << "'\n";

    viewer::ExportRequest request;
    request.root = root;
    request.channel = {"10.0.0.1", 80, 1};
    // 23:58 to 00:02 is 60 s into the first segment to 120 s into the second, the same span as
    // ffmpeg's -ss 60 -to 300 (180 + 120): 240 s of input.
    request.from = {2005, 12, 6, 23, 58, 0};
    request.to = {2005, 12, 7, 0, 2, 0};
    // replace lets each round overwrite the previous round's export.mp4.
    request.replace = true;
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y -f concat -safe 0 -ss 60 -to 300 -i " +
                               avi::test::quote(work / "list.txt") + " -c copy " +
                               avi::test::quote(work / "ffmpeg.mp4");
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        request.output = work / "export.mp4";
        auto start = std::chrono::steady_clock::now();
        const auto result = viewer::exportRange(request);
        ours.push_back(seconds(start));
        if (result.error != 0) {
            std::fprintf(stderr, "export failed: %s\n", result.message.c_str());
            return 1;
        }
        start = std::chrono::steady_clock::now();
        if (avi::test::run(ffmpeg).exitCode != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        theirs.push_back(seconds(start));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double ratio = ours[kRounds / 2] / theirs[kRounds / 2];
    std::printf("export %.3f s, ffmpeg -ss/-to -c copy %.3f s (medians of %d)\n", ours[kRounds / 2],
                theirs[kRounds / 2], kRounds);
    std::printf("frames: export %s, ffmpeg %s\n", frames(work / "export.mp4").c_str(),
                frames(work / "ffmpeg.mp4").c_str());
    std::printf("ratio export / ffmpeg: %.2f\n", ratio);
    fs::remove_all(work);
    return 0;
}
