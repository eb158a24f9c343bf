/*
 * Encodes and decodes the streamer protocol's bytes. Every message starts with the 16-byte prefix
 * that writeHeader writes and checkPrefix validates. The control, talk audio, login, video and
 * audio builders write their layouts after it into buffers the caller sizes. The command builders
 * share makeCommand and return nullopt for values outside fixed ranges or codec tables. Text
 * fields are zero-padded and read back up to their first zero, and the password block is an
 * XOR-and-reverse encoding with a 64-digit hex form.
 */
#include "netlib/wire.h"

#include <algorithm>
#include <cstring>

namespace vtl::netlib {
namespace {

// Position plus one is the VRES index, so the order is part of the protocol: 720 is 1 and 160 is
// 7.
constexpr uint32_t kWidths[] = {720, 704, 640, 352, 320, 176, 160};
// The only codec tags commandVideoCodec and commandAudioFormat accept, through isVideoCodec and
// isAudioCodec.
constexpr uint32_t kVideoCodecs[] = {tag("MP4S"), tag("DX50"), tag("H263"),
                                     tag("MJPG"), tag("MPG1"), tag("MPG2")};
constexpr uint32_t kAudioCodecs[] = {tag("NPCM"), tag("MPCM"), tag("IPCM")};

// Zero-fills the whole field, then copies at most width - 1 bytes, so the last byte stays zero. A
// 16-byte user field holds 15 characters.
void copyText(uint8_t* field, size_t width, std::string_view text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Stops at the first zero or at `width`, so a field with no zero is read whole and never past its
// end.
std::string readText(const uint8_t* field, size_t width) {
    const auto* begin = reinterpret_cast<const char*>(field);
    return std::string(begin, strnlen(begin, width));
}

// Appends each value as a 32-bit word, so length becomes 4 × count. Builders that pass no values
// start at length 0 and fill data and length themselves.
Command makeCommand(const char (&name)[5], std::initializer_list<uint32_t> values) {
    Command command;
    std::memcpy(command.tag.data(), name, 4);
    for (uint32_t value : values) {
        put32(command.data.data() + command.length, value);
        command.length += 4;
    }
    return command;
}

}  // namespace

// Same byte order as tag(). A wrong length gives 0, which matches no codec table entry, so the
// builders refuse it.
uint32_t tagFromText(std::string_view text) {
    if (text.size() != 4) return 0;
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Inverse of tagFromText, low byte first. Zero bytes stay in the four-character string.
std::string tagText(uint32_t value) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = char(value >> (8 * i));
    return text;
}

// Reads only the three length and tag words; bytes 12..15 are not returned.
StreamHeader readHeader(const uint8_t* prefix) {
    return StreamHeader{get32(prefix), get32(prefix + 4), get32(prefix + 8)};
}

void writeHeader(uint8_t* prefix, uint32_t messageTag, uint32_t headerLength,
                 uint32_t payloadLength) {
    put32(prefix, messageTag);
    put32(prefix + 4, headerLength);
    put32(prefix + 8, payloadLength);
    prefix[12] = 1;
    prefix[13] = prefix[14] = prefix[15] = 0;
}

// Widening before the add keeps 0x10 + 0xFFFFFFF8 at 0x100000008 instead of 8. The total is stored
// even when the check fails, and the limit counts the header as well as the payload.
PrefixCheck checkPrefix(const StreamHeader& header, uint64_t* total) {
    const uint64_t sum = uint64_t{header.headerLength} + header.payloadLength;
    if (total) *total = sum;
    // A header shorter than the prefix itself cannot be valid, so this is checked before the size.
    if (header.headerLength < kPrefixSize) return PrefixCheck::TooShort;
    if (sum > kMaxMessage) return PrefixCheck::TooLong;
    return PrefixCheck::Ok;
}

MessageKind classify(uint32_t messageTag) {
    if (messageTag == tag("VIDE")) return MessageKind::Video;
    if (messageTag == tag("AUDI")) return MessageKind::Audio;
    if (messageTag == tag("CTRL")) return MessageKind::Control;
    return MessageKind::Other;
}

// The four-channel flag matters only for video. The return after the switch covers values outside
// the enum.
size_t minimumLength(MessageKind kind, bool fourChannelModel) {
    switch (kind) {
        case MessageKind::Video:
            return fourChannelModel ? kVideoHeaderR24C : kVideoHeader;
        case MessageKind::Audio:
            return kAudioHeader;
        case MessageKind::Control:
            return kControlHeader;
        case MessageKind::Other:
            return kPrefixSize;
    }
    return kPrefixSize;
}

// The payload length goes into the prefix as 32 bits, and the copy is skipped for zero length, so
// `data` may then be null.
size_t buildControl(uint8_t* out, uint32_t command, const uint8_t* data, size_t dataLength) {
    writeHeader(out, tag("CTRL"), kControlHeader, uint32_t(dataLength));
    put32(out + 16, command);
    if (dataLength) std::memcpy(out + kControlHeader, data, dataLength);
    return kControlHeader + dataLength;
}

size_t buildTalkAudio(uint8_t* out, uint32_t sequence, const uint8_t* data, size_t dataLength) {
    writeHeader(out, tag("AUDI"), kAudioHeader, uint32_t(dataLength));
    // Clears bytes 16..35 so that only the sequence at offset 20 is non-zero in the header.
    std::memset(out + 16, 0, kAudioHeader - 16);
    put32(out + 20, sequence);
    if (dataLength) std::memcpy(out + kAudioHeader, data, dataLength);
    return kAudioHeader + dataLength;
}

// Payload layout: 0 options, 1 the constant 1, 2..17 user, 18..49 password block, 50..81 alias.
// That is 50 or 82 bytes, and the message is 70 or 102.
size_t buildLogin(uint8_t* out, const LoginRequest& login) {
    uint8_t payload[82] = {};
    payload[0] = login.options;
    payload[1] = 1;
    copyText(payload + 2, 16, login.user);
    std::memcpy(payload + 18, login.encodedPassword.data(), kPasswordBlockSize);
    size_t length = 50;
    if (!login.alias.empty()) {
        copyText(payload + 50, 32, login.alias);
        length = 82;
    }
    return buildControl(out, tag("LOGI"), payload, length);
}

// Byte 1 is not checked. A payload of 50..81 bytes parses with an empty alias, and one of 82 bytes
// or more reads the alias.
std::optional<LoginRequest> parseLogin(std::span<const uint8_t> payload) {
    if (payload.size() < 50) return std::nullopt;
    LoginRequest login;
    login.options = payload[0];
    login.user = readText(payload.data() + 2, 16);
    std::memcpy(login.encodedPassword.data(), payload.data() + 18, kPasswordBlockSize);
    if (payload.size() >= 82) login.alias = readText(payload.data() + 50, 32);
    return login;
}

// One-based, so 0 can mean no match: 352 gives 4, 800 gives 0.
uint32_t resolutionIndex(uint32_t width) {
    for (uint32_t i = 0; i < std::size(kWidths); ++i) {
        if (kWidths[i] == width) return i + 1;
    }
    return 0;
}

// 0 for index 0 or anything past 7.
uint32_t resolutionWidth(uint32_t index) {
    return index >= 1 && index <= std::size(kWidths) ? kWidths[index - 1] : 0;
}

std::optional<Command> commandFrameRate(uint32_t framesPerSecond) {
    if (framesPerSecond < 1 || framesPerSecond > 30) return std::nullopt;
    return makeCommand("SFPS", {framesPerSecond});
}

std::optional<Command> commandDigitalOutput(uint32_t on) {
    if (on > 1) return std::nullopt;
    return makeCommand("DOUT", {on});
}

std::optional<Command> commandBitrate(uint32_t kbitPerSecond) {
    if (kbitPerSecond < 32 || kbitPerSecond > 4000) return std::nullopt;
    return makeCommand("VBIT", {kbitPerSecond});
}

std::optional<Command> commandResolution(uint32_t width) {
    const uint32_t index = resolutionIndex(width);
    if (!index) return std::nullopt;
    return makeCommand("VRES", {index});
}

std::optional<Command> commandVideoCodec(std::string_view fourCc) {
    const uint32_t codec = tagFromText(fourCc);
    if (!isVideoCodec(codec)) return std::nullopt;
    return makeCommand("VENC", {codec});
}

std::optional<Command> commandFrameMode(uint32_t mode) {
    if (mode < 1 || mode > 3) return std::nullopt;
    return makeCommand("VFRM", {mode});
}

// Zero is accepted; only values above 90 are refused.
std::optional<Command> commandIFrameInterval(uint32_t interval) {
    if (interval > 90) return std::nullopt;
    return makeCommand("VGRS", {interval});
}

// Layout: a 16-bit channel at 0, a 16-bit control id at 2, then the data. The cap of 255 makes 4 +
// 255 fill the data array exactly.
std::optional<Command> commandCameraControl(uint16_t channel, uint16_t controlId,
                                            std::span<const uint8_t> data) {
    if (data.size() > kMaxPctlData) return std::nullopt;
    Command command = makeCommand("PCTL", {});
    put16(command.data.data(), channel);
    put16(command.data.data() + 2, controlId);
    if (!data.empty()) std::memcpy(command.data.data() + 4, data.data(), data.size());
    command.length = 4 + data.size();
    return command;
}

// Only the codec is checked. Channels, bits and rate are written as given, so 8 and 8000 both
// pass.
std::optional<Command> commandAudioFormat(std::string_view codec, uint32_t channels,
                                          uint32_t bitsPerSample, uint32_t sampleRate) {
    const uint32_t codecTag = tagFromText(codec);
    if (!isAudioCodec(codecTag)) return std::nullopt;
    return makeCommand("ASET", {codecTag, channels, bitsPerSample, sampleRate});
}

// Never refuses: any mode builds a 5-byte payload of mode then four channel bytes.
std::optional<Command> commandScreenMode(uint8_t mode, std::array<uint8_t, 4> channels) {
    Command command = makeCommand("SWST", {});
    command.data[0] = mode;
    // The channel numbers mean something only in the free layout.
    for (int i = 0; i < 4; ++i)
        command.data[1 + i] = mode == 6 ? channels[i] : 0;
    command.length = 5;
    return command;
}

// The fixed-extent span guarantees 21 bytes at compile time, so there is nothing to refuse.
std::optional<Command> commandViewWindow(std::span<const uint8_t, kViewWindowSize> window) {
    Command command = makeCommand("WSET", {});
    std::memcpy(command.data.data(), window.data(), kViewWindowSize);
    command.length = kViewWindowSize;
    return command;
}

bool isVideoCodec(uint32_t fourCc) {
    return std::find(std::begin(kVideoCodecs), std::end(kVideoCodecs), fourCc) !=
           std::end(kVideoCodecs);
}

bool isAudioCodec(uint32_t codecTag) {
    return std::find(std::begin(kAudioCodecs), std::end(kAudioCodecs), codecTag) !=
           std::end(kAudioCodecs);
}

// The code is the rate in kilohertz with the fraction dropped: 11 gives 11025, 22 gives 22050.
uint32_t sampleRateFromCode(uint32_t code) {
    switch (code) {
        case 8:
            return 8000;
        case 11:
            return 11025;
        case 16:
            return 16000;
        case 22:
            return 22050;
        case 32:
            return 32000;
        case 44:
            return 44100;
        case 48:
            return 48000;
        default:
            return 0;
    }
}

size_t buildVideoHeader(uint8_t* out, const VideoFrameHeader& h, uint32_t payloadLength) {
    const size_t length = h.fourChannelModel ? kVideoHeaderR24C : kVideoHeader;
    // Zero-fills first so offsets no field writes, and unused status bytes, go out as zero.
    std::memset(out, 0, length);
    writeHeader(out, tag("VIDE"), uint32_t(length), payloadLength);
    put32(out + video::kCodec, h.codec);
    put32(out + video::kSequence, h.sequence);
    put32(out + video::kSeconds, h.seconds);
    put32(out + video::kMicroseconds, h.microseconds);
    out[video::kFrameMode] = h.frameMode;
    out[video::kFrameType] = uint8_t(h.frameType);
    out[video::kFrameRate] = h.frameRate;
    out[video::kByte35] = h.byte35;
    put16(out + video::kBitrate, h.bitrateKbit);
    put16(out + video::kWidth, h.width);
    put16(out + video::kHeight, h.height);
    out[video::kByte43] = h.byte43;
    // Four status bytes on the four-channel model, one otherwise. The view window at offset 48
    // exists only in the 69-byte header.
    std::memcpy(out + video::kStatus, h.status.data(), h.fourChannelModel ? 4 : 1);
    if (h.fourChannelModel)
        std::memcpy(out + video::kViewWindow, h.viewWindow.data(), kViewWindowSize);
    return length;
}

size_t buildAudioHeader(uint8_t* out, const AudioFrameHeader& h, uint32_t payloadLength) {
    std::memset(out, 0, kAudioHeader);
    writeHeader(out, tag("AUDI"), kAudioHeader, payloadLength);
    put32(out + audio::kCodec, h.codec);
    out[audio::kChannels] = h.channels;
    out[audio::kBits] = h.bitsPerSample;
    put16(out + audio::kRateCode, h.rateCode);
    return kAudioHeader;
}

// Layout: tag at 0, port tag at 4, data size at 8, channel at 12, data from 16.
std::optional<SerialData> parseSerial(std::span<const uint8_t> m) {
    if (m.size() < 16 || get32(m.data()) != tag("SERI")) return std::nullopt;
    SerialData serial;
    const uint32_t port = get32(m.data() + 4);
    if (port == tag("P232")) {
        serial.portKind = 232;
    } else if (port == tag("P485")) {
        serial.portKind = 485;
    } else {
        return std::nullopt;
    }
    const uint32_t size = get32(m.data() + 8);
    // m.size() is at least 16 here, so the subtraction cannot wrap, and a huge size such as
    // 0xFFFFFFFF is refused.
    if (size > m.size() - 16) return std::nullopt;
    serial.channel = get32(m.data() + 12);
    // The returned bytes point into `m`, so the caller's buffer must outlive the result.
    serial.bytes = m.subspan(16, size);
    return serial;
}

// Random goes in bytes 0..1 and at most 15 password bytes in 16..30, which keeps byte 31 zero.
// Bytes 2 and up are XORed with byte 0, then the whole block is reversed.
std::array<uint8_t, kPasswordBlockSize> encodePassword(std::string_view password, uint16_t random) {
    std::array<uint8_t, kPasswordBlockSize> block{};
    put16(block.data(), random);
    std::memcpy(block.data() + 16, password.data(), std::min<size_t>(password.size(), 15));
    for (size_t i = 2; i < block.size(); ++i)
        block[i] ^= block[0];
    std::reverse(block.begin(), block.end());
    return block;
}

std::string decodePassword(std::span<const uint8_t, kPasswordBlockSize> encoded) {
    std::array<uint8_t, kPasswordBlockSize> block;
    // Undoes the reversal first. Byte 0 was never XORed, since the loop starts at 2, so it is
    // still the key.
    std::reverse_copy(encoded.begin(), encoded.end(), block.begin());
    for (size_t i = 2; i < block.size(); ++i)
        block[i] ^= block[0];
    // Reads up to the zero the encoder left, at most 16 bytes.
    return readText(block.data() + 16, 16);
}

std::string passwordBlockToHex(std::span<const uint8_t, kPasswordBlockSize> block) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * kPasswordBlockSize);
    for (uint8_t byte : block) {
        // Uppercase digits, high nibble first, two per byte.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

std::optional<std::array<uint8_t, kPasswordBlockSize>> passwordBlockFromHex(std::string_view hex) {
    // Exactly 64 digits; upper- and lowercase are both accepted, and any other character fails the
    // whole parse.
    if (hex.size() != 2 * kPasswordBlockSize) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::array<uint8_t, kPasswordBlockSize> block{};
    for (size_t i = 0; i < block.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        block[i] = uint8_t(high << 4 | low);
    }
    return block;
}

}  // namespace vtl::netlib
