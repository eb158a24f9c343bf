#pragma once
// The header area of a recording: the first 4108 bytes, reserved when the
// file is opened and written once the counts are known. The writer and the
// repair both build it here, so a repaired file is laid out exactly like a
// finished one.

#include <array>
#include <cstdint>
#include <optional>

#include "formats/avi/stream_description.h"

namespace vtl::avi {

inline constexpr uint32_t kHeaderAreaSize = 4108;
// Where the "LIST" of the movi list starts; chunks start at kHeaderAreaSize.
inline constexpr uint32_t kMoviListOffset = 4096;
// The movi size of a list with no chunks: just its "movi" tag.
inline constexpr uint32_t kEmptyMoviSize = 4;
inline constexpr uint32_t kIndexEntrySize = 16;

inline constexpr uint32_t kAviFlagHasIndex = 0x10;
inline constexpr uint32_t kAviFlagsInterleaved = 0x900;  // interleaved, trust chunk type
inline constexpr uint32_t kIndexFlagKeyFrame = 0x10;
inline constexpr uint32_t kSuggestedBufferSize = 0x40000;
inline constexpr uint16_t kAudioBlockAlign = 256;

struct HeaderCounts {
    uint32_t videoChunks = 0;
    uint32_t audioBytes = 0;
    uint32_t moviSize = kEmptyMoviSize;
    uint32_t indexEntries = 0;  // entries in the "idx1" that follows the movi list
    bool hasIndex = false;  // false when no "idx1" follows (no chunks, or it could not be written)
};

// RIFF size for these counts: everything after the first 8 bytes of the file.
uint64_t riffSize(const HeaderCounts& counts);

// Samples in one audio block of the ADPCM formats, from the block size.
uint16_t imaSamplesPerBlock(uint8_t channels);
uint16_t msSamplesPerBlock(uint8_t channels);

std::array<uint8_t, kHeaderAreaSize> buildHeaderArea(const StreamDescription& video,
                                                     const std::optional<StreamDescription>& audio,
                                                     const HeaderCounts& counts);

}  // namespace vtl::avi
