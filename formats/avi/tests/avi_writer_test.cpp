/*
 * Checks the AVI writer byte by byte: the finished RIFF layout, the header area for each audio
 * format, empty recordings, exclusive creation with a write lock held until close, and recovery
 * from writes that fail part-way. FaultySink wraps a real FileSink and shares a FaultPlan with the
 * test. The test changes that plan between writer calls, so chosen writes land only a few bytes
 * and then return an error. The test then compares file sizes, counters and the index the writer
 * produced with what only the successful writes should leave.
 */
#include "formats/avi/avi_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "formats/avi/avi_reader.h"
#include "formats/avi/riff.h"
#include "formats/avi/tests/test_media.h"
#include "formats/avi/write_error.h"
#include "platform/os/file_safety.h"

namespace vtl::avi {
namespace {
namespace fs = std::filesystem;

// Fails the writes it is told to, after letting part of the bytes through —
// what a disk that fills up or a share that drops mid-write does.
struct FaultPlan {
    // Counts down by one for each faulted write; while it is zero, every write passes straight
    // through.
    int failNextWrites = 0;
    int error = ENOSPC;
    // Only this many bytes of the first iovec reach the file before the error is returned, so each
    // fault leaves a torn tail for the writer to undo.
    size_t partialBytes = 7;
};

class FaultySink final : public FileSink {
  public:
    FaultySink(std::unique_ptr<FileSink> inner, FaultPlan& plan)
        : inner_(std::move(inner)), plan_(plan) {}
    // When a fault is pending, this writes at most partialBytes of parts[0], drops the other
    // parts, ignores the inner result and returns plan_.error. For example, a 1000-byte first part
    // with the default plan lands 7 bytes and returns ENOSPC. A fault needs parts to hold at least
    // one entry.
    int writeAt(uint64_t offset, std::span<const iovec> parts) override {
        if (plan_.failNextWrites == 0) return inner_->writeAt(offset, parts);
        --plan_.failNextWrites;
        const iovec first{parts[0].iov_base, std::min(parts[0].iov_len, plan_.partialBytes)};
        inner_->writeAt(offset, {&first, 1});
        return plan_.error;
    }
    // Only writeAt is faulted; truncate, sync, close and discard reach the real sink unchanged, so
    // whatever the writer does to recover acts on the real file.
    int truncate(uint64_t length) override { return inner_->truncate(length); }
    int sync() override { return inner_->sync(); }
    int close() override { return inner_->close(); }
    void discard() override { inner_->discard(); }

  private:
    std::unique_ptr<FileSink> inner_;
    // A reference, so the test can still arm faults after the sink has moved into the writer; the
    // plan must outlive the sink.
    FaultPlan& plan_;
};

StreamDescription testVideo() {
    // 25 fps, 352x288. The header test reads 64'000 bytes per second back, so 512'000 is in bits
    // per second.
    return StreamDescription::video(makeFourcc("MP4S"), 25, 512'000, 352, 288);
}

FrameExtra extraFor(uint32_t n, uint8_t event = 0) {
    // The sequence is n and the event is the last field; the middle fields step in 40'000 units,
    // 25 to a whole count. For n = 27 this gives {27, 1001, 80'000, event}.
    return FrameExtra{n, 1000 + n / 25, (n % 25) * 40'000, event};
}

std::vector<uint8_t> payload(size_t size, uint8_t fill) {
    return std::vector<uint8_t>(size, fill);
}

// Little-endian read with no bounds check, so callers assert the buffer size first.
uint32_t at32(const std::vector<uint8_t>& b, size_t offset) {
    return getLe32(b.data() + offset);
}
uint16_t at16(const std::vector<uint8_t>& b, size_t offset) {
    return getLe16(b.data() + offset);
}

// 100 frames, odd and even sizes, with an audio block after every other frame:
// the layout every reader of a recording depends on.
TEST(AviWriterTest, HundredFrameRecordingIsLaidOutChunkByChunk) {
    const fs::path file = test::scratchFolder("hundred") / "rec.avi";
    auto opened =
        AviWriter::open(file, testVideo(), StreamDescription::audio(kAudioImaAdpcm, 1, 4, 8000));
    ASSERT_TRUE(opened.writer) << opened.error;
    AviWriter& writer = *opened.writer;
    uint32_t audioBytes = 0;
    for (uint32_t i = 0; i < 100; ++i) {
        const FrameType type = i % 10 == 0 ? FrameType::I : FrameType::P;
        ASSERT_EQ(writer.writeVideo(payload(1000 + i, static_cast<uint8_t>(i)), type, extraFor(i)),
                  0);
        if (i % 2 == 0) {
            // Audio is passed event 0xFF, yet the walk below expects event 0 in audio extras, so
            // the writer must not store the event for audio.
            ASSERT_EQ(writer.writeAudio(payload(256, 0xA5), extraFor(i, 0xFF)), 0);
            audioBytes += 256;
        }
    }
    ASSERT_EQ(writer.finish(), 0);
    ASSERT_EQ(writer.close(), 0);

    const auto bytes = test::readFile(file);
    // 4108 bytes is an empty recording: a 4096-byte header area, the 8-byte LIST header and the
    // "movi" fourcc.
    ASSERT_GT(bytes.size(), 4108u);
    EXPECT_EQ(at32(bytes, 0), kTagRiff);
    EXPECT_EQ(at32(bytes, 4), bytes.size() - 8);
    // RIFF size is the 4104 bytes up to the "movi" fourcc, plus moviSize, plus the 8-byte idx1
    // header and 16 bytes per entry, less the 8-byte RIFF header. So moviSize() matches the movi
    // LIST size read at 4100.
    EXPECT_EQ(at32(bytes, 4), 4104 + writer.moviSize() + 16 * writer.indexEntries());
    // hdrl size: 12 + 8 + 4076 = 4096, so hdrl, with its padding, fills the header area exactly.
    EXPECT_EQ(at32(bytes, 16), 4076u);
    EXPECT_EQ(at32(bytes, 32 + 12), 0x910u);             // has index, interleaved, trust chunk type
    EXPECT_EQ(at32(bytes, 32 + 16), 100u);               // total frames
    EXPECT_EQ(at32(bytes, 32 + 24), 2u);                 // streams
    // 88 + 20 is where the video strh data begins. The audio strl at 1108 has the same shape, and
    // its length counts bytes rather than frames.
    EXPECT_EQ(at32(bytes, 88 + 20 + 32), 100u);          // video stream length
    EXPECT_EQ(at32(bytes, 1108 + 20 + 32), audioBytes);  // audio stream length
    EXPECT_EQ(at32(bytes, 4096), kTagList);
    EXPECT_EQ(at32(bytes, 4104), kTagMovi);

    // Walk the movi list: every frame and block is followed by its "02ex",
    // odd sizes carry a zero pad byte.
    MemorySource source(bytes);
    std::vector<ChunkRef> chunks;
    // The movi LIST data starts at 4104, so this is the offset just past the list, where idx1
    // begins.
    const uint64_t moviEnd = 4104 + at32(bytes, 4100);
    walkChunks(source, 4108, moviEnd, [&](const ChunkRef& c) {
        chunks.push_back(c);
        if (c.size & 1) {
            EXPECT_EQ(bytes[c.dataOffset + c.size], 0) << "pad byte";
        }
        return true;
    });
    // 100 video frames and 50 audio blocks, each followed by one extra chunk.
    ASSERT_EQ(chunks.size(), 100u * 2 + 50u * 2);
    int video = 0;
    for (size_t i = 0; i < chunks.size(); i += 2) {
        EXPECT_NE(chunks[i].id, kChunkExtra);
        EXPECT_EQ(chunks[i + 1].id, kChunkExtra);
        EXPECT_EQ(chunks[i + 1].size, 13u);
        const auto extra =
            FrameExtra::decode(std::span(bytes).subspan(chunks[i + 1].dataOffset, 13));
        if (chunks[i].id == kChunkVideo) {
            EXPECT_EQ(extra.sequence, static_cast<uint32_t>(video++));
        } else {
            EXPECT_EQ(extra.event, 0) << "audio extras carry no event";
        }
    }
    EXPECT_EQ(video, 100);

    // "idx1": one entry per chunk, in order, at even offsets from "movi".
    const ChunkRef idx1{at32(bytes, moviEnd), moviEnd + 8, at32(bytes, moviEnd + 4)};
    ASSERT_EQ(idx1.id, kTagIdx1);
    const auto entries = readIndexEntries(source, idx1);
    ASSERT_EQ(entries.size(), chunks.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].id, chunks[i].id);
        EXPECT_EQ(entries[i].size, chunks[i].size);
        EXPECT_EQ(entries[i].offset % 2, 0u);
        // idx1 offsets count from the "movi" fourcc at 4104 and point at the chunk header, so the
        // first chunk at 4108 has offset 4.
        EXPECT_EQ(entries[i].offset + 4104u, chunks[i].headerOffset());
        // Audio chunks are always flagged as key. Video is key when its fill byte, which is the
        // frame number, is a multiple of ten. Extra chunks are never key.
        const bool key = chunks[i].id == kChunkAudio ||
                         (chunks[i].id == kChunkVideo && bytes[chunks[i].dataOffset] % 10 == 0);
        EXPECT_EQ(entries[i].flags, key ? 0x10u : 0u);
    }
    EXPECT_EQ(entries[0].offset, 4u);
}

TEST(AviWriterTest, HeaderAreaFollowsTheStreamsRecorded) {
    struct Case {
        const char* name;
        std::optional<StreamDescription> audio;
        uint16_t formatTag;
        uint16_t extraSize;
        uint16_t samplesPerBlock;
    };
    // With 256-byte blocks, IMA holds (256 − 4·ch)·2/ch + 1 samples: 505 mono and 249 stereo. MS
    // holds (256 − 7·ch)·2/ch + 2: 500 mono and 244 stereo.
    const Case cases[] = {
        {"video only", std::nullopt, 0, 0, 0},
        {"pcm", StreamDescription::audio(kAudioPcm, 1, 16, 8000), 1, 0, 0},
        {"ima mono", StreamDescription::audio(kAudioImaAdpcm, 1, 4, 8000), 17, 2, 505},
        {"ima stereo", StreamDescription::audio(kAudioImaAdpcm, 2, 4, 16000), 17, 2, 249},
        {"ms mono", StreamDescription::audio(kAudioMsAdpcm, 1, 4, 8000), 2, 32, 500},
        {"ms stereo", StreamDescription::audio(kAudioMsAdpcm, 2, 4, 8000), 2, 32, 244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Default counts, so frame and stream lengths play no part here.
        const auto area = buildHeaderArea(testVideo(), c.audio, HeaderCounts{});
        const std::vector<uint8_t> b(area.begin(), area.end());
        EXPECT_EQ(at32(b, 32), 40'000u);  // microseconds per frame at 25 fps
        EXPECT_EQ(at32(b, 36), 64'000u);  // bytes per second
        EXPECT_EQ(at32(b, 88), kTagList);
        // 88 + 8 + 1012 = 1108, where the audio strl, or the closing JUNK without audio, begins.
        EXPECT_EQ(at32(b, 92), 1012u);
        EXPECT_EQ(at32(b, 108 + 4), makeFourcc("MP4S"));  // handler
        // 40'000 / 1'000'000 s per frame is 25 fps.
        EXPECT_EQ(at32(b, 108 + 20), 40'000u);            // scale
        EXPECT_EQ(at32(b, 108 + 24), 1'000'000u);         // rate
        EXPECT_EQ(at32(b, 164), kTagStrf);
        EXPECT_EQ(at32(b, 172 + 16), makeFourcc("MP4S"));  // compression
        EXPECT_EQ(at32(b, 172 + 20), 352u * 288 * 3);
        EXPECT_EQ(at32(b, 212), kTagJunk);
        // 212 + 8 + 888 = 1108, so the video strl is padded to a fixed size.
        EXPECT_EQ(at32(b, 216), 888u);
        // Both cases end the header area at 4096: 2128 + 8 + 1960 with audio, and 1108 + 8 + 2980
        // without.
        const size_t junk = c.audio ? 2128 : 1108;
        EXPECT_EQ(at32(b, junk), kTagJunk);
        EXPECT_EQ(at32(b, junk + 4), c.audio ? 1960u : 2980u);
        EXPECT_EQ(at32(b, 4096), kTagList);
        if (!c.audio) continue;
        EXPECT_EQ(at32(b, 1108 + 12 + 8), kTagAuds);
        EXPECT_EQ(at32(b, 1108 + 12 + 8 + 24), c.audio->sampleRateHz);
        // Skips the audio LIST header (12 bytes) and the strh chunk (8-byte header + 56 bytes).
        const size_t strf = 1108 + 12 + 64;
        EXPECT_EQ(at32(b, strf), kTagStrf);
        EXPECT_EQ(at32(b, strf + 4), 18u + c.extraSize);
        EXPECT_EQ(at16(b, strf + 8), c.formatTag);
        EXPECT_EQ(at16(b, strf + 10), c.audio->channels);
        // For IMA mono this is 8000 × 4 × 1 / 8 = 4000.
        EXPECT_EQ(at32(b, strf + 16),
                  c.audio->sampleRateHz * c.audio->bitsPerSample * c.audio->channels / 8);
        EXPECT_EQ(at16(b, strf + 20), 256);
        EXPECT_EQ(at16(b, strf + 24), c.extraSize);
        if (c.samplesPerBlock) {
            EXPECT_EQ(at16(b, strf + 26), c.samplesPerBlock);
        }
        if (c.formatTag == 2) {
            EXPECT_EQ(at16(b, strf + 28), 7);
            // Skips the pair count and six 4-byte pairs, then reads the second value of the
            // seventh coefficient pair.
            EXPECT_EQ(static_cast<int16_t>(at16(b, strf + 28 + 2 + 4 * 6 + 2)), -232);
        }
        const size_t audioJunk = strf + 8 + 18 + c.extraSize;
        EXPECT_EQ(at32(b, audioJunk), kTagJunk);
        // strf + 8 + 18 + extra + 8 + (910 − extra) = 2128 for any extra size, so the audio strl
        // also has a fixed size.
        EXPECT_EQ(at32(b, audioJunk + 4), 910u - c.extraSize);
    }
}

TEST(AviWriterTest, RecordingWithoutFramesHasAConsistentHeader) {
    const fs::path file = test::scratchFolder("empty") / "rec.avi";
    auto opened = AviWriter::open(file, testVideo(), std::nullopt);
    ASSERT_TRUE(opened.writer);
    ASSERT_EQ(opened.writer->finish(), 0);
    opened.writer->close();
    const auto bytes = test::readFile(file);
    // No frames means no idx1: only the header area and an empty movi list, whose size at 4100 is
    // just the 4-byte fourcc.
    ASSERT_EQ(bytes.size(), 4108u);
    EXPECT_EQ(at32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(at32(bytes, 32 + 12) & 0x10, 0u) << "no index to announce";
    EXPECT_EQ(at32(bytes, 32 + 16), 0u);
    EXPECT_EQ(at32(bytes, 4100), 4u);
    MemorySource source(bytes);
    const auto check = inspectAvi(source);
    EXPECT_EQ(check.state, AviState::Complete) << check.reason;
    EXPECT_FALSE(check.info.idx1);
}

TEST(AviWriterTest, NeverReplacesAFileAndLocksWhatItWrites) {
    const fs::path folder = test::scratchFolder("exclusive");
    const fs::path existing = folder / "old.avi";
    { std::ofstream(existing) << "precious"; }
    // An existing file is refused with EEXIST and keeps its 8 bytes.
    auto refused = AviWriter::open(existing, testVideo(), std::nullopt);
    EXPECT_FALSE(refused.writer);
    EXPECT_EQ(refused.error, EEXIST);
    EXPECT_EQ(test::readFile(existing).size(), 8u);

    auto missing = AviWriter::open(folder / "no-such-folder" / "a.avi", testVideo(), std::nullopt);
    EXPECT_EQ(missing.error, ENOENT);

    const fs::path file = folder / "new.avi";
    auto opened = AviWriter::open(file, testVideo(), std::nullopt);
    ASSERT_TRUE(opened.writer);
    EXPECT_EQ(os::probeWriteLock(file), os::LockProbe::Locked);
    opened.writer->finish();
    // finish does not release the lock; only close does.
    EXPECT_EQ(os::probeWriteLock(file), os::LockProbe::Locked) << "held until closed";
    opened.writer->close();
    EXPECT_EQ(os::probeWriteLock(file), os::LockProbe::Unlocked);
}

// A write that fails half-way leaves no trace; the writer goes on (a share
// that came back) and the finished file holds exactly what succeeded.
TEST(AviWriterTest, FailedWriteLeavesTheFileAsItWas) {
    for (int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        const fs::path file = test::scratchFolder("fault") / "rec.avi";
        int openError = 0;
        FaultPlan plan;
        plan.error = error;
        auto sink = std::make_unique<FaultySink>(
            FdFileSink::create(file, CreateMode::Exclusive, openError), plan);
        auto opened = AviWriter::open(std::move(sink), testVideo(),
                                      StreamDescription::audio(kAudioPcm, 1, 16, 8000));
        ASSERT_TRUE(opened.writer);
        AviWriter& writer = *opened.writer;
        ASSERT_EQ(writer.writeVideo(payload(501, 1), FrameType::I, extraFor(0)), 0);
        const uintmax_t afterFirst = fs::file_size(file);
        // The 501-byte frame is padded to 502 and the 13-byte extra to 14, each with an 8-byte
        // chunk header.
        EXPECT_EQ(afterFirst, 4108u + 8 + 502 + 8 + 14);
        plan.failNextWrites = 1;
        // The fault lands 7 bytes, yet the size is back to afterFirst and the frame is not
        // counted, so the torn bytes are removed.
        EXPECT_EQ(writer.writeVideo(payload(800, 2), FrameType::P, extraFor(1)), error);
        EXPECT_EQ(writer.videoChunks(), 1u);
        EXPECT_EQ(fs::file_size(file), afterFirst);
        // An audio block held for the next frame is dropped with it.
        ASSERT_EQ(writer.writeAudio(payload(256, 3), extraFor(1)), 0);
        EXPECT_EQ(writer.audioChunks(), 1u);
        plan.failNextWrites = 1;
        EXPECT_EQ(writer.writeVideo(payload(800, 2), FrameType::P, extraFor(1)), error);
        // The failed frame also took the audio block queued before it, in both count and bytes;
        // only frame 0 and its extra stay indexed.
        EXPECT_EQ(writer.audioChunks(), 0u);
        EXPECT_EQ(writer.audioBytes(), 0u);
        EXPECT_EQ(writer.indexEntries(), 2u);
        EXPECT_EQ(fs::file_size(file), afterFirst);
        ASSERT_EQ(writer.writeVideo(payload(300, 4), FrameType::P, extraFor(2)), 0);
        ASSERT_EQ(writer.finish(), 0);
        writer.close();

        const auto bytes = test::readFile(file);
        MemorySource source(bytes);
        const auto check = inspectAvi(source);
        ASSERT_EQ(check.state, AviState::Complete) << check.reason;
        // Frames 0 and 2; the audio and the failed frame left nothing behind.
        EXPECT_EQ(check.info.totalFrames, 2u);
        const auto entries = readIndexEntries(source, *check.info.idx1);
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[2].size, 300u);
        // entries[2] is the 300-byte frame; 4104 + offset is its header, and 8 bytes further is
        // its first data byte, the fill value 4.
        EXPECT_EQ(bytes[4104 + entries[2].offset + 8], 4);
    }
}

// When even "idx1" does not fit, the file is finished without it: still a
// RIFF file whose sizes add up, holding every frame.
TEST(AviWriterTest, FinishWithoutRoomForTheIndexStillCompletesTheFile) {
    const fs::path file = test::scratchFolder("noindex") / "rec.avi";
    int openError = 0;
    FaultPlan plan;
    auto sink = std::make_unique<FaultySink>(
        FdFileSink::create(file, CreateMode::Exclusive, openError), plan);
    auto opened = AviWriter::open(std::move(sink), testVideo(), std::nullopt);
    ASSERT_TRUE(opened.writer);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(opened.writer->writeVideo(payload(99, 1), FrameType::I, extraFor(i)), 0);
    }
    // Only the first write that finish makes fails; any write after it goes through.
    plan.failNextWrites = 1;
    EXPECT_EQ(opened.writer->finish(), ENOSPC);
    opened.writer->close();
    const auto bytes = test::readFile(file);
    MemorySource source(bytes);
    const auto check = inspectAvi(source);
    ASSERT_EQ(check.state, AviState::Complete) << check.reason;
    EXPECT_FALSE(check.info.idx1);
    EXPECT_EQ(check.info.flags & 0x10, 0u);
    EXPECT_EQ(check.info.totalFrames, 3u);
}

TEST(AviWriterTest, FailedOpenRemovesTheFileItCreated) {
    const fs::path file = test::scratchFolder("openfail") / "rec.avi";
    int openError = 0;
    FaultPlan plan;
    // The first write open makes fails, so the sink must be discarded and the created file
    // removed, with the error passed through.
    plan.failNextWrites = 1;
    auto sink = std::make_unique<FaultySink>(
        FdFileSink::create(file, CreateMode::Exclusive, openError), plan);
    auto opened = AviWriter::open(std::move(sink), testVideo(), std::nullopt);
    EXPECT_FALSE(opened.writer);
    EXPECT_EQ(opened.error, ENOSPC);
    EXPECT_FALSE(fs::exists(file));
}

TEST(AviWriterTest, WriteErrorsSortIntoWhatTheRecorderDoes) {
    // Codes that are not disk-full, missing-or-exists or share-lost, such as EACCES and EFBIG,
    // fall to Other.
    const std::pair<int, WriteFailure> cases[] = {
        {ENOSPC, WriteFailure::DiskFull},        {EDQUOT, WriteFailure::DiskFull},
        {ENOENT, WriteFailure::MissingOrExists}, {EEXIST, WriteFailure::MissingOrExists},
        {EIO, WriteFailure::ShareLost},          {ENOTCONN, WriteFailure::ShareLost},
        {ESTALE, WriteFailure::ShareLost},       {EHOSTDOWN, WriteFailure::ShareLost},
        {EACCES, WriteFailure::Other},           {EFBIG, WriteFailure::Other},
    };
    for (auto [error, failure] : cases)
        EXPECT_EQ(classifyWriteError(error), failure) << error;
}

}  // namespace
}  // namespace vtl::avi
