// Recordings whose writer was killed: the repair tool must make them
// playable, keeping every frame whose chunk reached the disk whole.

#include "formats/avi/avi_repair.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "formats/avi/avi_header.h"
#include "formats/avi/avi_writer.h"
#include "formats/avi/index_writer.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"

namespace vtl::avi {
namespace {
namespace fs = std::filesystem;

// The encoded frames and blocks that every recording in these tests is made from.
struct Media {
    std::vector<media::EncodedFrame> video;
    std::vector<std::vector<uint8_t>> audio;  // IMA ADPCM, 8000 Hz mono: one block every 63.125 ms
};

// Encoded once, on first use, and shared by all tests through the function-local static.
const Media& testMedia() {
    static const Media media{test::encodeVideo("MP4S", 100, 176, 144, 12, 0),
                             test::encodeAudio("IPCM", 1, 8000, 40)};
    return media;
}

// Capture times are offset by 1000 seconds; the fraction of t becomes microseconds.
FrameExtra extraAt(uint32_t sequence, double t, uint8_t event) {
    return {sequence, uint32_t(1000 + t), uint32_t((t - int(t)) * 1e6), event};
}

// A recorder process that writes `frames` frames (with audio and an event
// index) and is then killed with SIGKILL before it can finish anything.
void recordAndKill(const fs::path& file, size_t frames) {
    // The child writes and then reports over a pipe that it is done. The parent waits for that
    // byte, kills the child with SIGKILL, reaps it and checks that a signal ended it.
    const Media& m = testMedia();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto writer = AviWriter::open(
            file, StreamDescription::video(makeFourcc("MP4S"), 25, 400'000, 176, 144),
            StreamDescription::audio(kAudioImaAdpcm, 1, 4, 8000));
        auto index = IndexWriter::open(indexPathFor(file));
        // A child that cannot open the writer or the index exits without writing to the pipe, so
        // the parent's read returns 0 and the assertion fails with its message.
        if (!writer.writer || !index.writer) ::_exit(3);
        size_t block = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = i * 0.04;
            // Frames 10 to 12 carry an event, so a full index holds three records.
            const uint8_t event = (i >= 10 && i <= 12) ? 0x20 : 0;
            if (writer.writer->writeVideo(m.video[i].data, FrameType(m.video[i].frameType),
                                          extraAt(uint32_t(i), t, event)) != 0) {
                ::_exit(4);
            }
            index.writer->addFrame(avi::eventFlags(event));
            // Audio blocks go in by capture time, one every 63.125 ms.
            for (; block < m.audio.size() && block * 0.063125 <= t; ++block) {
                writer.writer->writeAudio(m.audio[block], extraAt(0, block * 0.063125, 0));
            }
        }
        char done = 1;
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char done = 0;
    // Only the byte written after the last frame lets the parent go on to the kill.
    ASSERT_EQ(::read(ready[0], &done, 1), 1) << "the recorder failed before writing";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

test::ProcessResult runRepair(const std::vector<fs::path>& files) {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    // The repair binary is taken from VANTREL_BIN_DIR, or from the current folder when that
    // variable is unset; every path is quoted for the shell.
    std::string command = test::quote(fs::path(bin ? bin : ".") / "vantrel-avirepair");
    for (const auto& f : files)
        command += " " + test::quote(f);
    return test::run(command);
}

// Appends raw bytes to the end of the file without touching what is already there.
void appendBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(AviRepairTest, KilledRecorderBecomesPlayableWithEveryWholeFrame) {
    const fs::path folder = test::scratchFolder("killed");
    const fs::path file = folder / "ch01_120000.tmp";
    recordAndKill(file, 70);
    const auto before = test::readFile(file);
    // The test expects the file to be longer than 4108 bytes, with all of its first 4108 bytes
    // zero before repair.
    ASSERT_GT(before.size(), 4108u);
    EXPECT_TRUE(
        std::all_of(before.begin(), before.begin() + 4108, [](uint8_t b) { return b == 0; }));
    // A frame torn by the kill: its chunk header and part of its data.
    std::vector<uint8_t> torn = {'0', '0', 'd', 'c', 0x00, 0x10, 0, 0};
    // Only 1500 filler bytes follow the chunk header, so the chunk on disk is incomplete.
    torn.resize(torn.size() + 1500, 0x5A);
    appendBytes(file, torn);

    const auto result = runRepair({file});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("repaired: 70 video frames (MP4S 176x144, 25 fps)"),
              std::string::npos)
        << result.output;
    // The repair must leave no ".repair" file behind.
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".repair")));

    const auto streams = test::probeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "mpeg4");
    EXPECT_EQ(streams[0].at("width"), "176");
    EXPECT_EQ(streams[0].at("nb_read_frames"), "70");
    EXPECT_EQ(streams[1].at("codec_name"), "adpcm_ima_wav");
    EXPECT_EQ(streams[1].at("sample_rate"), "8000");
    EXPECT_EQ(test::decodeErrors(file), "");
    // Everything up to the torn chunk is kept byte for byte.
    const auto after = test::readFile(file);
    ASSERT_GE(after.size(), before.size());
    // Everything after the first 4108 bytes is unchanged, and the repair may only add bytes after
    // it.
    EXPECT_TRUE(std::equal(before.begin() + 4108, before.end(), after.begin() + 4108));

    // The event index kept its records and learned the frame count.
    const auto index = test::readFile(indexPathFor(file));
    // Three records for frames 10-12; bytes 1-4 hold the frame count, 70, and the second record
    // starts with frame 11.
    ASSERT_EQ(index.size(), 33u + 3 * 17);
    EXPECT_EQ(getLe32(index.data() + 1), 70u);
    EXPECT_EQ(getLe32(index.data() + 33 + 17), 11u);
    EXPECT_EQ(index[33 + 17 + 4], 16);

    // A second run finds nothing to do and changes nothing.
    const auto again = runRepair({file});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find(": complete"), std::string::npos) << again.output;
    EXPECT_EQ(test::readFile(file), after);
}

TEST(AviRepairTest, MissingOrShortEventIndexIsRebuiltFromFrameData) {
    const fs::path folder = test::scratchFolder("rebuild");
    const fs::path missing = folder / "a.avi";
    const fs::path shortIndex = folder / "b.avi";
    recordAndKill(missing, 30);
    recordAndKill(shortIndex, 30);
    fs::remove(indexPathFor(missing));
    // The index is cut to the 33-byte header, one full 17-byte record and 5 bytes of the next
    // record.
    fs::resize_file(indexPathFor(shortIndex), 33 + 17 + 5);  // died while writing records

    for (const auto& file : {missing, shortIndex}) {
        SCOPED_TRACE(file.string());
        const auto report = repairRecording(file);
        ASSERT_EQ(report.outcome, RepairOutcome::Repaired) << report.message;
        EXPECT_TRUE(report.indexWritten);
        const auto index = test::readFile(indexPathFor(file));
        // Both cases must come out with three records, numbered 10, 11 and 12, and a frame count
        // of 30.
        ASSERT_EQ(index.size(), 33u + 3 * 17);
        EXPECT_EQ(index[0], 2);
        EXPECT_EQ(getLe32(index.data() + 1), 30u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(getLe32(index.data() + 33 + 17 * i), 10 + i);
            EXPECT_EQ(index[33 + 17 * i + 4], 16);
        }
    }
}

TEST(AviRepairTest, LeavesAloneWhatItMustNotTouch) {
    const fs::path folder = test::scratchFolder("outcomes");
    const fs::path text = folder / "notes.avi";
    { std::ofstream(text) << std::string(5000, 'x'); }
    // A text file is reported as not repairable and keeps all 5000 of its bytes.
    EXPECT_EQ(repairRecording(text).outcome, RepairOutcome::NotRepairable);
    EXPECT_EQ(test::readFile(text).size(), 5000u);

    const auto missing = repairRecording(folder / "gone.avi");
    EXPECT_EQ(missing.outcome, RepairOutcome::Failed);
    // A missing file fails with ENOENT.
    EXPECT_EQ(missing.error, ENOENT);

    // A recording still being written is someone else's.
    const fs::path live = folder / "live.avi";
    auto writer = AviWriter::open(
        live, StreamDescription::video(makeFourcc("MP4S"), 25, 0, 176, 144), std::nullopt);
    ASSERT_TRUE(writer.writer);
    ASSERT_EQ(writer.writer->writeVideo(testMedia().video[0].data, FrameType::I, {}), 0);
    // While a writer still holds the file, the repair reports InUse.
    EXPECT_EQ(repairRecording(live).outcome, RepairOutcome::InUse);

    // Killed before its first frame: a consistent empty recording.
    writer.writer.reset();
    // Cut back to the 4108-byte length, as if the recorder was killed before its first frame.
    fs::resize_file(live, 4108);
    const auto empty = repairRecording(live);
    ASSERT_EQ(empty.outcome, RepairOutcome::Repaired) << empty.message;
    const auto bytes = test::readFile(live);
    ASSERT_EQ(bytes.size(), 4108u);
    // Bytes 4-7 hold 4100, the file size less the 8 bytes that a RIFF size field leaves out; the
    // value at 48 must be 0.
    EXPECT_EQ(getLe32(bytes.data() + 4), 4100u);
    EXPECT_EQ(getLe32(bytes.data() + 48), 0u);

    const auto usage = runRepair({});
    // Running without arguments exits with 2.
    EXPECT_EQ(usage.exitCode, 2);
    const auto mixed = runRepair({text, live});
    // One file that cannot be repaired makes the whole run exit with 1, and each file still gets
    // its own line.
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_NE(mixed.output.find("notes.avi: not repairable"), std::string::npos) << mixed.output;
    EXPECT_NE(mixed.output.find("live.avi: complete"), std::string::npos) << mixed.output;
}

}  // namespace
}  // namespace vtl::avi
