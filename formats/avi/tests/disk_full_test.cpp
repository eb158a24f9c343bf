// A disk that fills up while recording, on a real (small) filesystem: a tmpfs
// mounted in a private namespace of a child process.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"
#include "platform/os/testing/private_tmpfs.h"

namespace vtl::avi {
namespace {
namespace fs = std::filesystem;

struct Outcome {
    bool mounted = false;
    char why[160] = {};
    int writeError = 0;
    int finishError = 0;
    int indexCloseError = 0;
    uint32_t framesWritten = 0;
    int filesLeft = 0;
};

// Runs in the child: becomes root of a private user and mount namespace so
// it may mount a 512 KiB tmpfs, records until the disk is full, and copies
// what it wrote out for the tools to check.
Outcome recordUntilFull(const fs::path& mountPoint, const fs::path& copyTo,
                        const std::vector<media::EncodedFrame>& frames) {
    Outcome out;
    std::string why;
    if (!os::testing::mountPrivateTmpfs(mountPoint, "512k", &why)) {
        std::snprintf(out.why, sizeof out.why, "%s", why.c_str());
        return out;
    }
    out.mounted = true;
    const fs::path file = mountPoint / "rec.avi";
    auto writer =
        AviWriter::open(file, StreamDescription::video(makeFourcc("MP4S"), 25, 400'000, 176, 144),
                        StreamDescription::audio(kAudioImaAdpcm, 1, 4, 8000));
    auto index = IndexWriter::open(indexPathFor(file));
    if (!writer.writer || !index.writer) {
        std::snprintf(out.why, sizeof out.why, "cannot open on the tmpfs");
        return out;
    }
    const std::vector<uint8_t> block(256, 0);
    for (uint32_t n = 0; n < 100'000 && out.writeError == 0; ++n) {
        const auto& frame = frames[n % frames.size()];
        // Start at a key frame again whenever the encoded loop starts over.
        const FrameExtra extra{n, n / 25, (n % 25) * 40'000, 0};
        out.writeError = writer.writer->writeVideo(frame.data, FrameType(frame.frameType), extra);
        if (out.writeError == 0) {
            ++out.framesWritten;
            index.writer->addFrame(0);
            out.writeError = writer.writer->writeAudio(block, extra);
        }
    }
    out.finishError = writer.writer->finish();
    writer.writer->close();
    out.indexCloseError = index.writer->close();
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mountPoint))
        ++out.filesLeft;
    fs::copy_file(file, copyTo / "rec.avi");
    fs::copy_file(indexPathFor(file), copyTo / "rec.idx");
    return out;
}

TEST(DiskFullTest, FullDiskReportsEnospcAndLeavesAPlayableFile) {
    const fs::path folder = test::scratchFolder("diskfull");
    const fs::path mountPoint = folder / "small";
    fs::create_directories(mountPoint);
    const auto frames = test::encodeVideo("MP4S", 50, 176, 144, 50);
    ASSERT_FALSE(frames.empty());

    const auto result =
        os::testing::resultOfChild([&] { return recordUntilFull(mountPoint, folder, frames); });
    ASSERT_TRUE(result) << "the recording child died";
    const Outcome& out = *result;
    if (!out.mounted) GTEST_SKIP() << out.why << " (the injected failures of avi_tests cover this)";

    EXPECT_EQ(out.writeError, ENOSPC);
    EXPECT_GT(out.framesWritten, 20u);
    EXPECT_TRUE(out.finishError == 0 || out.finishError == ENOSPC) << out.finishError;
    EXPECT_EQ(out.indexCloseError, 0);
    EXPECT_EQ(out.filesLeft, 2) << "only the recording and its index";

    const auto streams = test::probeStreams(folder / "rec.avi");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(out.framesWritten));
    EXPECT_EQ(test::decodeErrors(folder / "rec.avi"), "");
    const auto index = test::readFile(folder / "rec.idx");
    ASSERT_EQ(index.size(), 33u);
    EXPECT_EQ(getLe32(index.data() + 1), out.framesWritten);
}

}  // namespace
}  // namespace vtl::avi
