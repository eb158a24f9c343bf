/*
 * Builds and parses the camera audio channel's bytes at fixed offsets. ACTRL blocks carry the kind
 * at 5, a 16-bit argument at 6, the user at 8 and the password at 32. Audio messages reuse the
 * motion-JPEG media header, with the G7231 tag written over its start. AudioStreamFramer fills its
 * buffer in steps: first a 32-byte header, then, for audio, the payload it announces. After a bad
 * header it drops bytes until one could begin a tag.
 */
#include "filters/audio/audio_wire.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

namespace vtl::audio {

using common::get16;
using common::get32;
using common::put16;
using common::put32;

namespace {

constexpr char kActrlTag[] = "ACTRL";
constexpr char kAudioTag[] = "G7231";
constexpr size_t kTagLength = 5;
constexpr size_t kUserOffset = 8;
constexpr size_t kPasswordOffset = 32;
constexpr size_t kPayloadLengthOffset = 11;
constexpr size_t kSequenceOffset = 15;

bool tagged(std::span<const uint8_t> bytes, const char* tag) {
    return bytes.size() >= kTagLength && std::memcmp(bytes.data(), tag, kTagLength) == 0;
}

void putUser(ActrlBlock& block, std::string_view user) {
    const size_t n = std::min(user.size(), kMaxUserLength);
    // Only the first 23 bytes are copied, and the block starts zeroed, so the 24th byte stays as
    // the terminator.
    std::memcpy(&block[kUserOffset], user.data(), n);
}

size_t volumeOffset(ChannelKind channel) {
    return channel == ChannelKind::Send ? 7 : 9;
}

}  // namespace

ActrlBlock actrlBlock(ActrlKind kind, uint16_t argument) {
    ActrlBlock block{};
    std::memcpy(block.data(), kActrlTag, kTagLength);
    block[5] = uint8_t(kind);
    put16(&block[6], argument);
    return block;
}

ActrlBlock cipherLoginBlock(std::string_view user, const common::CameraPasswordStore& store) {
    ActrlBlock block = actrlBlock(ActrlKind::LoginCipher);
    putUser(block, user);
    // Copies exactly kHexBytes store bytes as they are, with no terminator.
    std::copy_n(store.bytes().begin(), common::CameraPasswordStore::kHexBytes,
                block.begin() + kPasswordOffset);
    return block;
}

ActrlBlock textLoginBlock(std::string_view user, const common::CameraPasswordStore& store) {
    ActrlBlock block = actrlBlock(ActrlKind::LoginText);
    putUser(block, user);
    const auto& bytes = store.bytes();
    // Stops at the first zero byte or after 31 bytes; the zeroed block supplies the terminator at
    // offset 63.
    const auto end = std::find(bytes.begin(), bytes.begin() + kMaxTextPassword, uint8_t(0));
    std::copy(bytes.begin(), end, block.begin() + kPasswordOffset);
    return block;
}

std::optional<ParsedActrl> parseActrlBlock(std::span<const uint8_t> block) {
    if (block.size() != kActrlBlockSize || !tagged(block, kActrlTag)) return std::nullopt;
    ParsedActrl p;
    p.kind = block[5];
    p.argument = get16(&block[6]);
    const char* user = reinterpret_cast<const char*>(&block[kUserOffset]);
    // strnlen keeps the read inside the user area even when a camera sends no terminator.
    p.user.assign(user, strnlen(user, kMaxUserLength));
    std::copy_n(block.begin() + kPasswordOffset, p.password.size(), p.password.begin());
    return p;
}

std::optional<ActrlReply> parseActrlReply(std::span<const uint8_t> message, ChannelKind channel) {
    if (message.size() < kActrlReplySize || !tagged(message, kActrlTag)) return std::nullopt;
    ActrlReply r;
    r.kind = message[5];
    // The volume sits at offset 7 on the send channel and at 9 on the receive channel; other reply
    // kinds leave it at 0.
    if (r.kind == kReplyVolume) r.volume = int16_t(get16(&message[volumeOffset(channel)]));
    return r;
}

ActrlReplyBytes buildActrlReply(uint8_t kind, ChannelKind channel, int16_t volume) {
    ActrlReplyBytes out{};
    std::memcpy(out.data(), kActrlTag, kTagLength);
    out[5] = kind;
    if (kind == kReplyVolume) put16(&out[volumeOffset(channel)], uint16_t(volume));
    return out;
}

bool hasAudioTag(std::span<const uint8_t> message) {
    return tagged(message, kAudioTag);
}

bool hasActrlTag(std::span<const uint8_t> message) {
    return tagged(message, kActrlTag);
}

// The camera's media header, with the audio tag over the first five bytes
// and the sequence number over the picture adjustments.
void buildAudioHeader(std::span<uint8_t, kAudioHeaderSize> out, const AudioHeader& header) {
    mjpeg::MediaHeader h;
    h.form = 0;
    h.resolutionCode = 0;
    h.channel = 0;
    h.payloadLength = header.payloadLength;
    h.seconds = header.seconds;
    h.microseconds = header.microseconds;
    mjpeg::buildMediaHeader(out, h);
    // This is written after buildMediaHeader, so the tag replaces the first five header bytes; the
    // sequence number then overwrites offset 15.
    std::memcpy(out.data(), kAudioTag, kTagLength);
    put32(&out[kSequenceOffset], header.sequence);
}

AudioHeader parseAudioHeader(std::span<const uint8_t, kAudioHeaderSize> bytes) {
    const mjpeg::MediaHeader h = mjpeg::parseMediaHeader(bytes);
    AudioHeader a;
    a.payloadLength = h.payloadLength;
    a.sequence = get32(&bytes[kSequenceOffset]);
    a.seconds = h.seconds;
    a.microseconds = h.microseconds;
    return a;
}

std::optional<AudioMessage> parseAudioMessage(std::span<const uint8_t> message) {
    if (message.size() < kAudioHeaderSize || !hasAudioTag(message)) return std::nullopt;
    AudioMessage m;
    m.header = parseAudioHeader(message.first<kAudioHeaderSize>());
    // Both checks bound the payload to at most 256 bytes and to no more than follows the header,
    // so the span never reaches past the message.
    if (m.header.payloadLength > kMaxAudioPayload ||
        m.header.payloadLength > message.size() - kAudioHeaderSize)
        return std::nullopt;
    m.payload = message.subspan(kAudioHeaderSize, m.header.payloadLength);
    return m;
}

// ---- framing -----------------------------------------------------------------------

void AudioStreamFramer::reset() {
    have_ = 0;
    need_ = kAudioHeaderSize;
}

void AudioStreamFramer::resync() {
    // The next byte that may begin either tag.
    size_t at = 1;
    // The search starts at 1, so the bad header's first byte is always dropped. It stops at the
    // first 'A' or 'G', which could begin ACTRL or G7231.
    while (at < have_ && buffer_[at] != 'A' && buffer_[at] != 'G')
        ++at;
    std::memmove(buffer_.data(), buffer_.data() + at, have_ - at);
    have_ -= at;
    need_ = kAudioHeaderSize;
}

std::optional<size_t> AudioStreamFramer::advance(size_t n) {
    have_ += n;
    if (have_ < need_) return std::nullopt;
    // The tag is judged only at the header step; an ACTRL header is complete at 32 bytes and falls
    // through to be returned.
    if (need_ == kAudioHeaderSize && !hasActrlTag({buffer_.data(), have_})) {
        const bool audio = hasAudioTag({buffer_.data(), have_});
        const uint32_t payload = get32(&buffer_[kPayloadLengthOffset]);
        if (!audio || payload > kMaxAudioPayload) {
            resync();
            return std::nullopt;
        }
        need_ = kAudioHeaderSize + payload;
        // With a nonzero payload the framer now waits for the rest; an empty payload completes the
        // message at once.
        if (payload) return std::nullopt;
    }
    // The message stays at the start of buffer_ until the next bytes are written over it.
    const size_t length = have_;
    have_ = 0;
    need_ = kAudioHeaderSize;
    return length;
}

}  // namespace vtl::audio
