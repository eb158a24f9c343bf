#pragma once
// Bytes of the streamer protocol: the 16-byte prefix of every message, the
// control, video and audio message layouts, the server information block,
// the login and every command the client sends with its value checks, and
// the password block. Both the session and the camera simulator build and
// read messages only through these helpers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/little_endian.h"

namespace vtl::netlib {

inline constexpr size_t kPrefixSize = 16;
inline constexpr size_t kControlHeader = 20;
inline constexpr size_t kAudioHeader = 36;
inline constexpr size_t kVideoHeader = 48;
inline constexpr size_t kVideoHeaderR24C = 69;  // status bytes then the 21-byte view window
inline constexpr size_t kViewWindowSize = 21;
inline constexpr size_t kServerInfoSize = 106;
inline constexpr size_t kPasswordBlockSize = 32;
inline constexpr uint32_t kMaxMessage = 262144;
inline constexpr size_t kMaxPctlData = 255;

// A four-character tag as it travels: its bytes in reading order, compared as
// a little-endian 32-bit value.
constexpr uint32_t tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}
std::string tagText(uint32_t value);
// The tag of a four-character text; 0 for any other length.
uint32_t tagFromText(std::string_view text);

using common::get16;
using common::get32;
using common::put16;
using common::put32;

enum class MessageKind { Control, Video, Audio, Other };

// The 16-byte prefix.
struct StreamHeader {
    uint32_t tag = 0;
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
};

StreamHeader readHeader(const uint8_t* prefix);
// Writes the prefix the way the client sends it (byte 12 = 1, 13..15 = 0).
void writeHeader(uint8_t* prefix, uint32_t messageTag, uint32_t headerLength,
                 uint32_t payloadLength);

enum class PrefixCheck { Ok, TooShort, TooLong };
// Checks the announced lengths before anything else is read. The sum is taken
// in 64 bits: two u32 fields can wrap past the limit and look small.
PrefixCheck checkPrefix(const StreamHeader& header, uint64_t* total);
MessageKind classify(uint32_t messageTag);

// Minimum total length below which a received message of that kind is
// ignored rather than read past its end.
size_t minimumLength(MessageKind kind, bool fourChannelModel);

// ---- messages the client sends --------------------------------------------

// Writes a control message with `dataLength` bytes of command payload into
// `out` (room for kControlHeader + dataLength) and returns its length.
size_t buildControl(uint8_t* out, uint32_t command, const uint8_t* data, size_t dataLength);

// Talk audio: header length 36, sequence at offset 20.
size_t buildTalkAudio(uint8_t* out, uint32_t sequence, const uint8_t* data, size_t dataLength);

struct LoginRequest {
    uint8_t options = 0;
    std::string user;
    std::array<uint8_t, kPasswordBlockSize> encodedPassword{};
    std::string alias;  // empty: the field is left out
};
// 70 bytes without alias, 102 with. `out` needs room for 102 bytes.
size_t buildLogin(uint8_t* out, const LoginRequest& login);
std::optional<LoginRequest> parseLogin(std::span<const uint8_t> commandPayload);

// A command ready for PostCommand: tag and payload. The builders refuse
// values outside the protocol's ranges (nothing is built, nothing sent).
struct Command {
    std::array<char, 4> tag{};  // as PostCommand takes it
    std::array<uint8_t, 4 + kMaxPctlData> data{};
    size_t length = 0;
};

// The "VRES" index of a picture width, or 0 when the width has none.
uint32_t resolutionIndex(uint32_t width);
uint32_t resolutionWidth(uint32_t index);

std::optional<Command> commandFrameRate(uint32_t framesPerSecond);  // "SFPS" 1..30
std::optional<Command> commandDigitalOutput(uint32_t on);           // "DOUT" 0/1
std::optional<Command> commandBitrate(uint32_t kbitPerSecond);      // "VBIT" 32..4000
std::optional<Command> commandResolution(uint32_t width);           // "VRES" by width
std::optional<Command> commandVideoCodec(std::string_view fourCc);  // "VENC"
std::optional<Command> commandFrameMode(uint32_t mode);             // "VFRM" 1..3
std::optional<Command> commandIFrameInterval(uint32_t interval);    // "VGRS" 0..90
std::optional<Command> commandCameraControl(uint16_t channel, uint16_t controlId,
                                            std::span<const uint8_t> data);  // "PCTL"
std::optional<Command> commandAudioFormat(std::string_view codec, uint32_t channels,
                                          uint32_t bitsPerSample, uint32_t sampleRate);   // "ASET"
std::optional<Command> commandScreenMode(uint8_t mode, std::array<uint8_t, 4> channels);  // "SWST"
std::optional<Command> commandViewWindow(
    std::span<const uint8_t, kViewWindowSize> window);  // "WSET"

bool isVideoCodec(uint32_t fourCc);
bool isAudioCodec(uint32_t codecTag);
// 8 → 8000 ... 48 → 48000; 0 for an unknown code.
uint32_t sampleRateFromCode(uint32_t kiloHertzCode);

// ---- messages the server sends --------------------------------------------

// Offsets inside the server information block.
namespace info {
inline constexpr size_t kModel = 0;
inline constexpr size_t kCapabilities = 4;
inline constexpr size_t kCameraName = 39;
inline constexpr size_t kChannels = 71;
inline constexpr size_t kVideoCodec = 72;
inline constexpr size_t kFrameMode = 76;
inline constexpr size_t kFrameRate = 77;
inline constexpr size_t kByte35 = 81;
inline constexpr size_t kBitrate = 82;
inline constexpr size_t kWidth = 86;
inline constexpr size_t kHeight = 88;
inline constexpr size_t kStatus = 90;
inline constexpr size_t kByte43 = 95;
inline constexpr size_t kAudioCodec = 96;
inline constexpr size_t kAudioChannels = 100;
inline constexpr size_t kAudioBits = 101;
inline constexpr size_t kAudioRate = 102;
inline constexpr uint8_t kAcceptsTalk = 0x04;
}  // namespace info

// Offsets inside a video message.
namespace video {
inline constexpr size_t kCodec = 16;
inline constexpr size_t kSequence = 20;
inline constexpr size_t kSeconds = 24;
inline constexpr size_t kMicroseconds = 28;
inline constexpr size_t kFrameMode = 32;
inline constexpr size_t kFrameType = 33;
inline constexpr size_t kFrameRate = 34;
inline constexpr size_t kByte35 = 35;
inline constexpr size_t kBitrate = 36;
inline constexpr size_t kWidth = 38;
inline constexpr size_t kHeight = 40;
inline constexpr size_t kByte43 = 43;
inline constexpr size_t kStatus = 44;
inline constexpr size_t kViewWindow = 48;
}  // namespace video

namespace audio {
inline constexpr size_t kCodec = 16;
inline constexpr size_t kChannels = 32;
inline constexpr size_t kBits = 33;
inline constexpr size_t kRateCode = 34;
}  // namespace audio

struct VideoFrameHeader {
    uint32_t codec = 0;
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint8_t frameMode = 1;
    char frameType = 'I';
    uint8_t frameRate = 25;
    uint8_t byte35 = 0;
    uint16_t bitrateKbit = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t byte43 = 0;
    std::array<uint8_t, 4> status{};
    bool fourChannelModel = false;  // "R24C": four status bytes and a view window
    std::array<uint8_t, kViewWindowSize> viewWindow{};
};
// Writes the header of a video message (48 or 69 bytes) and returns its length.
size_t buildVideoHeader(uint8_t* out, const VideoFrameHeader& header, uint32_t payloadLength);

struct AudioFrameHeader {
    uint32_t codec = 0;
    uint8_t channels = 1;
    uint8_t bitsPerSample = 16;
    uint16_t rateCode = 8;
};
size_t buildAudioHeader(uint8_t* out, const AudioFrameHeader& header, uint32_t payloadLength);

// "SERI" data seen from the command tag on (as the session hands a control
// message to its owner). Unknown port tags and data sizes past the message
// end are ignored (nullopt).
struct SerialData {
    uint32_t portKind = 0;  // 232 or 485
    uint32_t channel = 0;
    std::span<const uint8_t> bytes;
};
std::optional<SerialData> parseSerial(std::span<const uint8_t> fromCommandTag);

// ---- password block ---------------------------------------------------------

// The 32-byte encoded password. `random` supplies bytes 0..1 (low byte
// first); the 14 caller bytes are zero. `password` must be shorter than 16.
std::array<uint8_t, kPasswordBlockSize> encodePassword(std::string_view password, uint16_t random);
std::string decodePassword(std::span<const uint8_t, kPasswordBlockSize> block);
// The same block as 64 uppercase hexadecimal digits, and back.
std::string passwordBlockToHex(std::span<const uint8_t, kPasswordBlockSize> block);
std::optional<std::array<uint8_t, kPasswordBlockSize>> passwordBlockFromHex(std::string_view hex);

}  // namespace vtl::netlib
