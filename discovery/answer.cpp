/*
 * Builds discovery request datagrams and parses answer datagrams into a LumoRecord. parseAnswer
 * checks the header, copies the fixed fields, then walks the variable blocks with a Cursor whose
 * every read is checked against the end. The flags byte decides which blocks are present. The
 * address in the record comes from the socket's sender, not from the payload. From version 2,
 * trailing type-length options follow, and the first short audio option sets record.audio.
 */
#include "discovery/answer.h"

#include <algorithm>
#include <cstring>

namespace vtl::discovery {
namespace {

constexpr uint8_t kAnswerType = 5;
constexpr uint8_t kFlagExtraBlock = 0x01;
constexpr uint8_t kFlagLongIpv4Block = 0x02;
constexpr uint8_t kFlagPaddingByte = 0x10;
constexpr uint8_t kAudioOption = 2;

// Walks the datagram; every step that would run past the end fails the walk.
class Cursor {
  public:
    explicit Cursor(std::span<const uint8_t> data) : data_(data) {}

    bool skip(size_t count) {
        // Comparing against the bytes left, rather than adding to pos_, means no count can
        // overflow.
        if (count > data_.size() - pos_) return false;
        pos_ += count;
        return true;
    }
    bool byte(uint8_t* out) {
        if (pos_ >= data_.size()) return false;
        *out = data_[pos_++];
        return true;
    }
    // A length byte followed by that many bytes.
    bool counted(std::span<const uint8_t>* out) {
        uint8_t length;
        // For example, a length of 255 with 10 bytes left fails before subspan is reached.
        if (!byte(&length) || length > data_.size() - pos_) return false;
        *out = data_.subspan(pos_, length);
        pos_ += length;
        return true;
    }
    bool skipCounted() {
        std::span<const uint8_t> ignored;
        return counted(&ignored);
    }
    bool atEnd() const { return pos_ == data_.size(); }
    size_t position() const { return pos_; }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Copies at most room bytes and writes no terminator; the zero-initialised record supplies one.
void copyText(std::span<const uint8_t> text, char* field, size_t room) {
    std::memcpy(field, text.data(), std::min(text.size(), room));
}

}  // namespace

std::array<uint8_t, kRequestSize> buildRequest(RequestType type, uint8_t argument) {
    return {'A', 'D', 'C', 'T', 2, kRequestSize, 0, static_cast<uint8_t>(type), argument};
}

std::optional<LumoRecord> parseAnswer(std::span<const uint8_t> d, const Sender& sender) {
    // Rejects datagrams shorter than 17 fixed bytes plus one length byte, without the magic, of
    // another type, or whose little-endian length at bytes 5–6 differs from the received size;
    // bytes 0x40 0x01 mean 320.
    if (d.size() < 18 || std::memcmp(d.data(), "LUMO", 4) != 0 || d[7] != kAnswerType ||
        size_t(d[5] | (d[6] << 8)) != d.size())
        return std::nullopt;

    LumoRecord record{};
    const uint8_t version = d[4];
    const uint8_t flags = d[16];
    record.model = d[8];
    std::memcpy(record.deviceDataA, &d[9], 4);
    std::memcpy(record.deviceDataB, &d[13], 2);
    record.deviceDataC = d[15] & 0x7f;

    Cursor walk(d);
    // This cannot fail, since at least 18 bytes are present.
    walk.skip(17);
    std::span<const uint8_t> name, second;
    if (!walk.counted(&name) || !walk.counted(&second)) return std::nullopt;
    // The name keeps at least one zero byte behind it; the second text fills
    // its field.
    copyText(name, record.name, sizeof record.name - 1);
    copyText(second, record.secondText, sizeof record.secondText);

    if ((flags & kFlagExtraBlock) && !walk.skipCounted()) return std::nullopt;
    if (sender.family == Family::Ipv4) {
        // IPv4 answers carry 12 bytes, or 16 when flag 0x02 is set; the extra-block flag adds
        // three counted fields and 9 more bytes.
        if (!walk.skip((flags & kFlagLongIpv4Block) ? 16 : 12)) return std::nullopt;
        if (flags & kFlagExtraBlock) {
            if (!walk.skipCounted() || !walk.skipCounted() || !walk.skipCounted() || !walk.skip(9))
                return std::nullopt;
        }
        std::copy(sender.ipv4.begin(), sender.ipv4.end(), record.ipv4Address);
    } else {
        // IPv6 answers carry a fixed 76-byte block instead.
        if (!walk.skip(76)) return std::nullopt;
        std::copy(sender.ipv6.begin(), sender.ipv6.end(), record.ipv6Address);
        record.ipv6ScopeId = sender.scopeId;
    }
    if ((flags & kFlagPaddingByte) && !walk.skip(1)) return std::nullopt;

    if (version >= 2) {
        bool audioSeen = false;
        while (!walk.atEnd()) {
            const size_t start = walk.position();
            uint8_t type;
            std::span<const uint8_t> value;
            if (!walk.byte(&type) || !walk.counted(&value)) return std::nullopt;
            // The flag is the byte after the length byte; an empty option at the
            // very end has none, and counts as no audio.
            if (!audioSeen && type == kAudioOption && value.size() <= 1) {
                audioSeen = true;
                const size_t flagAt = start + 2;
                record.audio = flagAt < d.size() ? d[flagAt] : 0;
            }
        }
    }
    return record;
}

}  // namespace vtl::discovery
