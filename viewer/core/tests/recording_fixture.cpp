/*
 * Builds a scratch recording tree for tests and fills it with finished recordings. RecordingTree
 * maps a per-test scratch folder to drive D and keeps recordings under its "save" folder. add
 * turns a RecordingPlan into a file in the start time's day folder. It encodes the frames,
 * optional IMA audio and an optional index, then interleaves audio blocks and video frames by time
 * through the AVI writer.
 */
#include "viewer/core/tests/recording_fixture.h"

#include <gtest/gtest.h>

#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/tests/test_media.h"

namespace vtl::viewer::test {
namespace fs = std::filesystem;

// root() is this "save" folder, the same name as the viewer's default folder part.
RecordingTree::RecordingTree(const std::string& name) {
    drive_ = avi::test::scratchFolder(name);
    fs::create_directories(drive_ / "save");
    drives_.set('D', drive_);
}

// Joins the three folder names the common naming gives a recording time in the recordings tree.
fs::path dayFolderOf(const fs::path& root, const common::RecordingTime& t) {
    const auto names = common::dayFolderNames(t, common::TreeKind::Recordings);
    return root / names[0] / names[1] / names[2];
}

fs::path RecordingTree::add(const RecordingPlan& plan) const {
    const fs::path folder = plan.folderOverride.empty() ? dayFolderOf(root(), plan.start)
                                                        : root() / plan.folderOverride;
    fs::create_directories(folder);
    common::RecordingName name{plan.address, plan.port, plan.channel,
                               plan.start,   plan.end,  common::RecordingFileKind::Finished};
    const fs::path path = folder / *common::formatRecordingFileName(name);
    const auto video =
        avi::test::encodeVideo(plan.codec, plan.frames, 176, 144, plan.gop, plan.bFrames);
    std::vector<std::vector<uint8_t>> audio;
    // 256-byte IMA blocks hold 505 samples: 63.125 ms at 8000 Hz.
    const double blockSeconds = 505.0 / 8000;
    // Sized one block past the video's length: 30 frames at 10 fps is 3 s, and 3 / 0.063125 is
    // 47.5, so 48 blocks.
    const int blocks = plan.audio ? int(plan.frames / double(plan.fps) / blockSeconds) + 1 : 0;
    if (blocks > 0) audio = avi::test::encodeAudio("IPCM", 1, 8000, blocks);
    std::optional<avi::StreamDescription> audioStream;
    if (plan.audio) audioStream = avi::StreamDescription::audio(avi::kAudioImaAdpcm, 1, 4, 8000);
    auto writer =
        avi::AviWriter::open(path,
                             avi::StreamDescription::video(media::makeFourcc(plan.codec),
                                                           uint8_t(plan.fps), 400'000, 176, 144),
                             audioStream);
    EXPECT_TRUE(writer.writer) << path;
    // Without a writer nothing is written; the failure is already recorded and the caller still
    // gets the path.
    if (!writer.writer) return path;
    std::unique_ptr<avi::IndexWriter> index;
    if (plan.index) index = avi::IndexWriter::open(avi::indexPathFor(path)).writer;
    size_t block = 0;
    for (int i = 0; i < plan.frames; ++i) {
        const double t = double(i) / plan.fps;
        // Before each frame, every block starting at or before the frame's time is written: at
        // frame 1 (t = 0.1 s) blocks 0 and 1 (0.063 s) go out, while block 2 (0.126 s) waits.
        while (block < audio.size() && block * blockSeconds <= t) {
            const double at = block * blockSeconds;
            // Audio stamps use the video's layout: block number as sequence, seconds plus 1000,
            // and the fraction in microseconds.
            writer.writer->writeAudio(audio[block], {uint32_t(block), uint32_t(1000 + at),
                                                     uint32_t((at - int(at)) * 1e6), 0});
            ++block;
        }
        // Frames listed in motionFrames carry the motion event value, which the index records
        // through eventFlags.
        const uint8_t event = plan.motionFrames.count(i) ? 0x20 : 0;
        // Frame 15 at 10 fps, t = 1.5 s, is stamped 1001 seconds and 500000 microseconds.
        EXPECT_EQ(writer.writer->writeVideo(
                      video[size_t(i)].data, avi::FrameType(video[size_t(i)].frameType),
                      {uint32_t(i), uint32_t(1000 + t), uint32_t((t - int(t)) * 1e6), event}),
                  0);
        if (index) index->addFrame(avi::eventFlags(event));
    }
    EXPECT_EQ(writer.writer->finish(), 0);
    writer.writer->close();
    if (index) index->close();
    return path;
}

}  // namespace vtl::viewer::test
