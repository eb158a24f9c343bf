/*
 * Builds the fixed-size header area at the start of an AVI file. It holds the RIFF header, the
 * hdrl list with the main header, a stream list for video and one for optional audio, a JUNK
 * chunk, and the header of the movi list. Each stream list is padded with JUNK to exactly
 * kStreamListSize bytes. The closing JUNK then brings the total to kMoviListOffset, so the layout
 * stays the same whatever the formats and counts. riffSize and the sample-per-block helpers derive
 * values the header records from HeaderCounts and the channel count.
 */
#include "formats/avi/avi_header.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "formats/avi/riff.h"

namespace vtl::avi {
namespace {

// Includes the 8-byte LIST header. For video: 8 + 4 strl + 8 + 56 strh + 8 + 40 strf + 8 + 888
// junk = 1020.
constexpr uint32_t kStreamListSize = 1020;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kVideoJunkSize = 888;
constexpr uint32_t kAudioJunkBase = 910;
// Video-only total: 12 RIFF + 8 LIST + 4 hdrl + 8 + 56 avih + 1020 + 8 + 2980 = 4096, the offset
// the assert checks; audio adds 1020 and takes 1020 from this junk.
constexpr uint32_t kHeaderJunkWithAudio = 1960;
constexpr uint32_t kHeaderJunkVideoOnly = 2980;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatMsAdpcm = 2;
constexpr uint16_t kFormatImaAdpcm = 17;

// The seven coefficient pairs every Microsoft ADPCM decoder expects.
constexpr int16_t kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};

void chunkHeader(ByteWriter& w, uint32_t tag, uint32_t size) {
    w.u32(tag).u32(size);
}

void videoStreamList(ByteWriter& w, const StreamDescription& video, const HeaderCounts& counts) {
    // Width is widened before multiplying. For 176x144 at 24 bits this gives 76032.
    const uint32_t imageSize = uint32_t{video.width} * video.height * 3;
    const size_t start = w.size();
    chunkHeader(w, kTagList, kStreamListSize - 8);
    w.u32(kTagStrl);
    chunkHeader(w, kTagStrh, kStreamHeaderSize);
    w.u32(kTagVids).u32(video.codec).u32(0).u16(0).u16(0).u32(0);
    // Scale over rate gives the time per chunk: at 25 frames per second, 40000 / 1000000 = 1/25 s.
    w.u32(1'000'000 / video.effectiveFrameRate()).u32(1'000'000).u32(0).u32(counts.videoChunks);
    w.u32(kSuggestedBufferSize).u32(0xFFFFFFFF).u32(imageSize);
    w.u16(0).u16(0).u16(video.width).u16(video.height);
    chunkHeader(w, kTagStrf, kBitmapHeaderSize);
    w.u32(kBitmapHeaderSize).u32(video.width).u32(video.height).u16(1).u16(24);
    w.u32(video.codec).u32(imageSize).zeros(16);
    chunkHeader(w, kTagJunk, kVideoJunkSize);
    w.zeros(kVideoJunkSize);
    assert(w.size() - start == kStreamListSize);
    (void)start;
}

// Audio in a wave format of the media graph: counted in blocks, the format
// with its extra bytes as the stream format, the padding shortened by them.
void waveStreamList(ByteWriter& w, const WaveFormatBlock& f, const HeaderCounts& counts) {
    const size_t start = w.size();
    // A zero block align is treated as 1 so the length division below cannot divide by zero.
    const uint32_t block = f.blockAlign == 0 ? 1 : f.blockAlign;
    const auto extra = static_cast<uint32_t>(f.extra.size());
    // A chunk of odd length gets one pad byte. With 1 extra byte the 19-byte format is padded to
    // 20, and the JUNK shrinks by 2 so the list stays 1020 bytes.
    const uint32_t pad = (18 + extra) & 1;
    chunkHeader(w, kTagList, kStreamListSize - 8);
    w.u32(kTagStrl);
    chunkHeader(w, kTagStrh, kStreamHeaderSize);
    w.u32(kTagAuds).u32(0).u32(0).u16(0).u16(0).u32(0);
    w.u32(block).u32(f.averageBytesPerSecond).u32(0).u32(counts.audioBytes / block);
    w.u32(kSuggestedBufferSize).u32(0xFFFFFFFF).u32(block);
    w.zeros(8);
    // The chunk size excludes the pad byte, which lies outside the chunk.
    chunkHeader(w, kTagStrf, 18 + extra);
    w.u16(f.formatTag).u16(f.channels).u32(f.samplesPerSecond).u32(f.averageBytesPerSecond);
    w.u16(f.blockAlign).u16(f.bitsPerSample).u16(static_cast<uint16_t>(extra));
    for (uint8_t b : f.extra)
        w.u8(b);
    w.zeros(pad);
    chunkHeader(w, kTagJunk, kAudioJunkBase - extra - pad);
    w.zeros(kAudioJunkBase - extra - pad);
    assert(w.size() - start == kStreamListSize);
    (void)start;
}

void audioStreamList(ByteWriter& w, const StreamDescription& audio, const HeaderCounts& counts) {
    if (audio.wave) {
        waveStreamList(w, *audio.wave, counts);
        return;
    }
    uint16_t formatTag = kFormatPcm;
    uint16_t extraSize = 0;
    if (audio.codec == kAudioImaAdpcm) {
        formatTag = kFormatImaAdpcm;
        extraSize = 2;
    } else if (audio.codec == kAudioMsAdpcm) {
        formatTag = kFormatMsAdpcm;
        extraSize = 32;
    }
    const size_t start = w.size();
    chunkHeader(w, kTagList, kStreamListSize - 8);
    w.u32(kTagStrl);
    chunkHeader(w, kTagStrh, kStreamHeaderSize);
    w.u32(kTagAuds).u32(0).u32(0).u16(0).u16(0).u32(0);
    w.u32(256).u32(audio.sampleRateHz).u32(0).u32(counts.audioBytes);
    w.u32(kSuggestedBufferSize).u32(0xFFFFFFFF).u32(256);
    w.zeros(8);
    chunkHeader(w, kTagStrf, 18u + extraSize);
    w.u16(formatTag).u16(audio.channels).u32(audio.sampleRateHz);
    w.u32(static_cast<uint32_t>(uint64_t{audio.sampleRateHz} * audio.bitsPerSample *
                                audio.channels / 8));
    w.u16(kAudioBlockAlign).u16(audio.bitsPerSample).u16(extraSize);
    if (formatTag == kFormatImaAdpcm) {
        w.u16(imaSamplesPerBlock(audio.channels));
    } else if (formatTag == kFormatMsAdpcm) {
        w.u16(msSamplesPerBlock(audio.channels)).u16(7);
        for (const auto& pair : kMsAdpcmCoefficients)
            w.i16(pair[0]).i16(pair[1]);
    }
    // The JUNK shrinks by the extra format bytes. For non-wave audio, 18 + extra + 910 - extra
    // keeps the list at 1020.
    chunkHeader(w, kTagJunk, kAudioJunkBase - extraSize);
    w.zeros(kAudioJunkBase - extraSize);
    assert(w.size() - start == kStreamListSize);
    (void)start;
}

}  // namespace

uint64_t riffSize(const HeaderCounts& counts) {
    uint64_t size = uint64_t{kMoviListOffset} + counts.moviSize;
    // The index chunk adds its 8-byte header plus one fixed-size entry per index entry. The sum is
    // kept in 64 bits so the caller can clamp it.
    if (counts.hasIndex) size += 8 + uint64_t{kIndexEntrySize} * counts.indexEntries;
    return size;
}

uint16_t imaSamplesPerBlock(uint8_t channels) {
    const uint32_t ch = std::max<uint32_t>(channels, 1);
    if (4 * ch >= kAudioBlockAlign) return 1;
    // Each channel's 4 header bytes hold one sample, and every further 4 bytes per channel hold 8.
    // A block align of 256 with one channel would give (256 - 4) / 4 * 8 + 1 = 505.
    return static_cast<uint16_t>((kAudioBlockAlign - 4 * ch) / (4 * ch) * 8 + 1);
}

uint16_t msSamplesPerBlock(uint8_t channels) {
    const uint32_t ch = std::max<uint32_t>(channels, 1);
    if (7 * ch >= kAudioBlockAlign) return 2;
    // Each block starts with 7 header bytes per channel holding two samples;
    // every other byte holds two 4-bit samples.
    return static_cast<uint16_t>((kAudioBlockAlign - 7 * ch) * 2 / ch + 2);
}

std::array<uint8_t, kHeaderAreaSize> buildHeaderArea(const StreamDescription& video,
                                                     const std::optional<StreamDescription>& audio,
                                                     const HeaderCounts& counts) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kHeaderAreaSize);
    ByteWriter w(bytes);
    const uint64_t riff = riffSize(counts);
    // A file larger than 32 bits can express records the largest size instead of a wrapped one.
    w.u32(kTagRiff).u32(static_cast<uint32_t>(std::min<uint64_t>(riff, 0xFFFFFFFF))).u32(kTagAvi);
    // The hdrl list begins at offset 12, so its content runs from 20 up to the movi list, final
    // JUNK included.
    chunkHeader(w, kTagList, kMoviListOffset - 20);
    w.u32(kTagHdrl);

    chunkHeader(w, kTagAvih, 56);
    const uint32_t flags = kAviFlagsInterleaved | (counts.hasIndex ? kAviFlagHasIndex : 0);
    w.u32(1'000'000 / video.effectiveFrameRate()).u32(video.bitrateBps / 8).u32(0).u32(flags);
    // The stream count is 2 when audio is present and 1 otherwise.
    w.u32(counts.videoChunks).u32(0).u32(audio ? 2 : 1).u32(kSuggestedBufferSize);
    w.u32(video.width).u32(video.height).zeros(16);

    videoStreamList(w, video, counts);
    if (audio) audioStreamList(w, *audio, counts);
    const uint32_t junk = audio ? kHeaderJunkWithAudio : kHeaderJunkVideoOnly;
    chunkHeader(w, kTagJunk, junk);
    w.zeros(junk);
    assert(w.size() == kMoviListOffset);

    chunkHeader(w, kTagList, counts.moviSize);
    w.u32(kTagMovi);

    // Bytes of the area past those written stay zero.
    std::array<uint8_t, kHeaderAreaSize> area{};
    std::copy(bytes.begin(), bytes.end(), area.begin());
    return area;
}

}  // namespace vtl::avi
