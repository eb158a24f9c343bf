/*
 * Encodes and decodes the camera protocol's messages: 64-byte command blocks, CTRL requests and
 * replies, 32-byte media headers, PROP property messages and UDP chunk headers. All multi-byte
 * fields are little-endian, written and read through put16/get16/put32/get32. Parsers check each
 * length against the bytes actually given before reading. StreamFramer cuts a TCP byte stream into
 * whole messages inside its own buffer, asking for exactly the bytes its current step needs.
 * Reassembly rebuilds one UDP-chunked message at a time from recorded byte ranges. Both return a
 * length whose bytes stay in message() until the next call.
 */
#include "filters/mjpeg/camera_wire.h"

#include <algorithm>
#include <cstring>

namespace vtl::mjpeg {

namespace {

// Fill values for command fields that a given command does not use.
constexpr uint16_t kUnused16 = 0xFFFF;
constexpr uint8_t kUnused8 = 0xFF;

// Block layout: byte 0 is the code, byte 1 the byte argument, then five 16-bit fields at offsets
// 2, 4, 6, 8 and 10. Bytes 12 to 63 stay zero unless loginBlock fills them.
CommandBlock block(CommandCode code, uint8_t byteArgument, uint16_t wordArgument, uint16_t channel,
                   uint16_t secondChannel, uint16_t a, uint16_t b) {
    CommandBlock out{};
    out[0] = uint8_t(code);
    out[1] = byteArgument;
    put16(&out[2], wordArgument);
    put16(&out[4], channel);
    put16(&out[6], secondChannel);
    put16(&out[8], a);
    put16(&out[10], b);
    return out;
}

// Both channel fields carry the same channel, the byte and word arguments are marked unused, and
// arguments A and B are 0.
CommandBlock plain(CommandCode code, uint16_t channel) {
    return block(code, kUnused8, kUnused16, channel, channel, 0, 0);
}

// Only the four tag characters are compared; the literal's terminating NUL is not.
bool hasTag(std::span<const uint8_t> bytes, const char (&tag)[5]) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// Indexed by resolution code, so for example code 2 is 640 x 240.
constexpr PictureSize kSizes[4] = {{160, 120}, {320, 240}, {640, 240}, {640, 480}};

}  // namespace

// The user name takes bytes 12 to 19 and has no terminator when it is exactly 8 characters long.
// The 32 password bytes fill offsets 32 to 63, the end of the block.
CommandBlock loginBlock(uint16_t channel, std::string_view user,
                        std::span<const uint8_t, 32> password) {
    CommandBlock out = plain(CommandCode::Login, channel);
    std::memcpy(&out[12], user.data(), std::min<size_t>(user.size(), 8));
    std::memcpy(&out[32], password.data(), password.size());
    return out;
}

CommandBlock loginCompletionBlock(uint16_t channel) {
    return plain(CommandCode::LoginCompletion, channel);
}

CommandBlock frameRateBlock(uint16_t channel, uint8_t rate) {
    return block(CommandCode::FrameRate, rate, kUnused16, channel, channel, 0, 0);
}

CommandBlock pictureSizeBlock(uint16_t channel, int resolutionCode) {
    const uint8_t code = uint8_t(resolutionCode == 3 ? 2 : resolutionCode);
    // Picture size and quality share code 5. The size travels in the byte argument with the word
    // unused; qualityBlock does the reverse.
    return block(CommandCode::PictureOrQuality, code, kUnused16, channel, channel, 0, 0);
}

CommandBlock qualityBlock(uint16_t channel, uint16_t quality) {
    return block(CommandCode::PictureOrQuality, kUnused8, quality, channel, channel, 0, 0);
}

CommandBlock cameraControlBlock(uint16_t channel, uint16_t code, uint16_t value) {
    return block(CommandCode::CameraControl, kUnused8, kUnused16, channel, channel, code, value);
}

// The old channel goes in the first channel field and the new one in the second, where the other
// blocks repeat one channel.
CommandBlock switchChannelBlock(uint16_t oldChannel, uint16_t newChannel) {
    return block(CommandCode::SwitchChannel, kUnused8, kUnused16, oldChannel, newChannel, 0, 0);
}

CommandBlock disconnectBlock(uint16_t channel) {
    return plain(CommandCode::Disconnect, channel);
}

CommandBlock selectChannelBlock(uint16_t channel, uint16_t argument) {
    return block(CommandCode::SelectChannel, kUnused8, kUnused16, channel, channel, argument,
                 kUnused16);
}

// Argument B is 2 for on and 1 for off; argument A is marked unused.
CommandBlock digitalOutputBlock(uint16_t channel, bool on) {
    return block(CommandCode::DigitalOutput, kUnused8, kUnused16, channel, channel, kUnused16,
                 on ? 2 : 1);
}

// Mirrors `block`. User and password are read only when the code is Login; for any other code they
// stay empty.
ParsedCommand parseCommandBlock(std::span<const uint8_t, kCommandBlockSize> b) {
    ParsedCommand c;
    c.code = b[0];
    c.byteArgument = b[1];
    c.wordArgument = get16(&b[2]);
    c.channel = get16(&b[4]);
    c.secondChannel = get16(&b[6]);
    c.argumentA = get16(&b[8]);
    c.argumentB = get16(&b[10]);
    if (c.code == uint8_t(CommandCode::Login)) {
        const char* user = reinterpret_cast<const char*>(&b[12]);
        // strnlen stops at 8, so an unterminated name is never read past byte 19.
        c.user.assign(user, strnlen(user, 8));
        std::memcpy(c.password.data(), &b[32], 32);
    }
    return c;
}

std::optional<PictureSize> pictureSizeOf(int resolutionCode) {
    if (resolutionCode < 0 || resolutionCode > 3) return std::nullopt;
    return kSizes[resolutionCode];
}

// Linear search of the four sizes; for example 640 x 240 gives 2, and 800 x 600 gives -1.
int resolutionCodeOf(int width, int height) {
    for (int code = 0; code < 4; ++code) {
        if (kSizes[code].width == width && kSizes[code].height == height) return code;
    }
    return -1;
}

// Layout: the tag at bytes 0 to 3, the total length at 4, the sequence at 6 and the kind at 10.
// The channel is at byte 11, and bytes 12 to 20 stay zero. Kinds 2 and 3 add the 2-byte id at
// offset 21, making 23 bytes in place of 21.
std::vector<uint8_t> ctrlRequest(uint32_t sequence, CtrlKind kind, uint8_t channel, uint16_t id) {
    const size_t length = kind == CtrlKind::IndexList ? kCtrlRequestHeader : kCtrlRequestHeader + 2;
    std::vector<uint8_t> out(length);
    std::memcpy(out.data(), "CTRL", 4);
    put16(&out[4], uint16_t(length));
    put32(&out[6], sequence);
    out[10] = uint8_t(kind);
    out[11] = channel;
    if (kind != CtrlKind::IndexList) put16(&out[21], id);
    return out;
}

// Only the counters are reset. Old bytes in `items_` remain, but `request` copies just the first
// `used_` of them.
void SetValueBuilder::clear(uint16_t id) {
    id_ = id;
    count_ = 0;
    used_ = 0;
}

// A text item takes a kind byte, a length byte and the characters, so "abc" uses 5 bytes. `fits`
// keeps the total within 2028 bytes and the count below 255, so the count fits byte 23 of the
// request.
bool SetValueBuilder::appendText(uint8_t kind, std::string_view text) {
    if (text.size() > 255 || !fits(2 + text.size())) return false;
    items_[used_] = kind;
    items_[used_ + 1] = uint8_t(text.size());
    std::memcpy(&items_[used_ + 2], text.data(), text.size());
    used_ += 2 + text.size();
    ++count_;
    return true;
}

// The low `length` bytes of `value` are written least significant first. For example, length 2 and
// value 0x1234 write 0x34 then 0x12, using 3 bytes with the kind.
bool SetValueBuilder::appendNumber(uint8_t kind, uint8_t length, uint32_t value) {
    if (length > 4 || !fits(1 + size_t(length))) return false;
    items_[used_] = kind;
    for (size_t i = 0; i < length; ++i)
        items_[used_ + 1 + i] = uint8_t(value >> (8 * i));
    used_ += 1 + size_t(length);
    ++count_;
    return true;
}

// A 24-byte header, then the items. Since `used_` is at most 2028, the total is at most 2052 and
// fits the 16-bit length field.
std::vector<uint8_t> SetValueBuilder::request(uint32_t sequence, uint8_t channel) const {
    std::vector<uint8_t> out(24 + used_);
    std::memcpy(out.data(), "CTRL", 4);
    put16(&out[4], uint16_t(out.size()));
    put32(&out[6], sequence);
    out[10] = uint8_t(CtrlKind::SetValue);
    out[11] = channel;
    put16(&out[21], id_);
    out[23] = uint8_t(count_);
    std::memcpy(&out[24], items_.data(), used_);
    return out;
}

// The declared length must equal the byte count exactly. A kind outside 1 to 4 matches no case and
// reaches the final nullopt.
std::optional<ParsedCtrlRequest> parseCtrlRequest(std::span<const uint8_t> bytes) {
    if (bytes.size() < kCtrlRequestHeader || !hasTag(bytes, "CTRL")) return std::nullopt;
    const size_t length = get16(&bytes[4]);
    if (length != bytes.size()) return std::nullopt;
    ParsedCtrlRequest r;
    r.sequence = get32(&bytes[6]);
    r.kind = CtrlKind(bytes[10]);
    r.channel = bytes[11];
    switch (r.kind) {
        case CtrlKind::IndexList:
            return r;
        case CtrlKind::Info:
        case CtrlKind::Value:
            // 23 bytes are needed to hold the 2-byte id at offset 21.
            if (length < kCtrlRequestHeader + 2) return std::nullopt;
            r.id = get16(&bytes[21]);
            return r;
        case CtrlKind::SetValue:
            if (length < 24) return std::nullopt;
            r.id = get16(&bytes[21]);
            r.itemCount = bytes[23];
            // `items` points into the caller's bytes and is valid only as long as they are. Its
            // contents are left for the caller to read against `itemCount`.
            r.items = bytes.subspan(24);
            return r;
    }
    return std::nullopt;
}

// Offsets: the tag at 0 to 3 (not checked here), the form at 4, resolution code at 5, quality at 7
// and channel at 9. The payload length is at 11, the adjustments at 15 to 17, seconds at 19 and
// microseconds at 23. Status is at 27, events at 28, the form-B header length at 29 and the
// adjustments flag at 31. Byte 18 is not read.
MediaHeader parseMediaHeader(std::span<const uint8_t, kMediaHeaderSize> b) {
    MediaHeader h;
    h.form = char(b[4]);
    h.resolutionCode = int16_t(get16(&b[5]));
    h.quality = int16_t(get16(&b[7]));
    h.channel = int16_t(get16(&b[9]));
    h.payloadLength = get32(&b[11]);
    h.brightness = b[15];
    h.sharpness = b[16];
    h.zoom = b[17];
    h.seconds = get32(&b[19]);
    h.microseconds = get32(&b[23]);
    h.status = b[27];
    h.events = b[28];
    h.formBHeaderLength = get16(&b[29]);
    h.adjustmentsValid = b[31] == 1;
    return h;
}

void buildMediaHeader(std::span<uint8_t, kMediaHeaderSize> b, const MediaHeader& h) {
    // Zeroing first keeps byte 18 and every field left unset at 0.
    std::fill(b.begin(), b.end(), 0);
    std::memcpy(b.data(), "JPEG", 4);
    b[4] = uint8_t(h.form);
    put16(&b[5], uint16_t(h.resolutionCode));
    put16(&b[7], uint16_t(h.quality));
    put16(&b[9], uint16_t(h.channel));
    put32(&b[11], h.payloadLength);
    b[15] = h.brightness;
    b[16] = h.sharpness;
    b[17] = h.zoom;
    put32(&b[19], h.seconds);
    put32(&b[23], h.microseconds);
    b[27] = h.status;
    b[28] = h.events;
    put16(&b[29], h.formBHeaderLength);
    b[31] = h.adjustmentsValid ? 1 : 0;
}

bool isJpegMessage(std::span<const uint8_t> message) {
    return message.size() >= kMediaHeaderSize && hasTag(message, "JPEG");
}

std::optional<CtrlReply> parseCtrlReply(std::span<const uint8_t> message) {
    if (message.size() < kCtrlReplySize || !hasTag(message, "CTRL")) return std::nullopt;
    CtrlReply r;
    r.kind = message[4];
    // The name sits at offset 10 for a camera-name reply and at 134 for every other kind; both end
    // within the 202 bytes.
    const size_t at = r.kind == kReplyCameraName ? 10 : 134;
    std::memcpy(r.name.data(), &message[at], kNameSize);
    // The extra array slot terminates the name even when all 32 bytes are characters.
    r.name[kNameSize] = 0;
    return r;
}

std::array<uint8_t, kCtrlReplySize> buildCtrlReply(uint8_t kind, std::string_view name) {
    std::array<uint8_t, kCtrlReplySize> out{};
    std::memcpy(out.data(), "CTRL", 4);
    out[4] = kind;
    const size_t at = kind == kReplyCameraName ? 10 : 134;
    // Names are cut to 32 bytes. Shorter ones leave zero padding, so parsing yields a terminated
    // string.
    std::memcpy(&out[at], name.data(), std::min(name.size(), kNameSize));
    return out;
}

std::optional<PropMessage> parsePropMessage(std::span<const uint8_t> message) {
    if (message.size() < kPropHeader || !hasTag(message, "PROP")) return std::nullopt;
    // The message ends where its own length says, unless fewer bytes came.
    const size_t end = std::min<size_t>(message.size(), get16(&message[4]));
    if (end < kPropHeader) return std::nullopt;
    PropMessage m;
    m.kind = PropKind(message[10]);
    size_t at = kPropHeader;
    // An index list is a 2-byte count, then 4 bytes per entry (id, attributes). A count of 3 needs
    // 23 + 2 + 12 = 37 bytes.
    if (m.kind == PropKind::IndexList) {
        if (at + 2 > end) return std::nullopt;
        const size_t count = get16(&message[at]);
        at += 2;
        if (count > kMaxControls || at + 4 * count > end) return std::nullopt;
        m.entries.resize(count);
        for (auto& e : m.entries) {
            e.id = get16(&message[at]);
            e.attributes = get16(&message[at + 2]);
            at += 4;
        }
        return m;
    }
    if (m.kind != PropKind::Info && m.kind != PropKind::Value) return std::nullopt;
    // An info or value record starts with a 2-byte id and a 1-byte item count.
    if (at + 3 > end) return std::nullopt;
    m.id = get16(&message[at]);
    const size_t count = message[at + 2];
    at += 3;
    if (count > kMaxItems) return std::nullopt;
    m.items.resize(count);
    for (auto& item : m.items) {
        if (at >= end) return std::nullopt;
        item.kind = message[at++];
        // Text is a length byte, the characters and one more byte, for example 0, 2, 'a', 'b', x.
        // The sent last byte is skipped, not checked; the stored copy gets its own 0 and a length
        // of 3. At most 33 characters fit.
        if (item.kind == 0) {
            if (at >= end) return std::nullopt;
            const size_t characters = message[at++];
            // The characters, then one byte the camera sends as a terminator.
            if (characters + 1 > kItemValueSize || at + characters + 1 > end) return std::nullopt;
            std::memcpy(item.value.data(), &message[at], characters);
            item.value[characters] = 0;
            item.length = uint8_t(characters + 1);
            at += characters + 1;
        } else if (item.kind == 0xFF) {
            item.length = 0;
        } else {
            // Any other kind is the byte width of the number that follows, up to 34.
            const size_t width = item.kind;
            if (width > kItemValueSize || at + width > end) return std::nullopt;
            std::memcpy(item.value.data(), &message[at], width);
            item.length = uint8_t(width);
            at += width;
        }
    }
    return m;
}

namespace {

// The message is zero-filled except for the tag, the total length at offset 4 and the kind at
// offset 10.
std::vector<uint8_t> propMessage(PropKind kind, size_t dataLength) {
    std::vector<uint8_t> out(kPropHeader + dataLength);
    std::memcpy(out.data(), "PROP", 4);
    put16(&out[4], uint16_t(out.size()));
    out[10] = uint8_t(kind);
    return out;
}

}  // namespace

// Writes the same layout parsePropMessage reads: the count, then an id and attributes for each
// entry.
std::vector<uint8_t> buildPropIndex(std::span<const PropEntry> entries) {
    auto out = propMessage(PropKind::IndexList, 2 + 4 * entries.size());
    put16(&out[kPropHeader], uint16_t(entries.size()));
    size_t at = kPropHeader + 2;
    for (const auto& e : entries) {
        put16(&out[at], e.id);
        put16(&out[at + 2], e.attributes);
        at += 4;
    }
    return out;
}

std::vector<uint8_t> buildPropRecord(PropKind kind, uint16_t id, std::span<const PropItem> items) {
    std::vector<uint8_t> data(3);
    put16(data.data(), id);
    data[2] = uint8_t(items.size());
    for (const auto& item : items) {
        data.push_back(item.kind);
        if (item.kind == 0) {
            // The stored length counts the terminator, so the number of characters is one less. A
            // length of 0 is treated as no characters. The 0 pushed afterwards is the byte the
            // parser skips.
            const size_t characters = item.length ? item.length - 1u : 0u;
            data.push_back(uint8_t(characters));
            data.insert(data.end(), item.value.begin(), item.value.begin() + long(characters));
            data.push_back(0);
        } else if (item.kind != 0xFF) {
            // The kind is the width, so exactly that many value bytes are written.
            data.insert(data.end(), item.value.begin(), item.value.begin() + item.kind);
        }
    }
    auto out = propMessage(kind, data.size());
    std::memcpy(&out[kPropHeader], data.data(), data.size());
    return out;
}

PropItem textItem(std::string_view text) {
    PropItem item;
    item.kind = 0;
    // Text is cut to 33 characters so that, with its terminator, it fits the 34-byte value.
    const size_t characters = std::min(text.size(), kItemValueSize - 1);
    std::memcpy(item.value.data(), text.data(), characters);
    item.length = uint8_t(characters + 1);
    return item;
}

PropItem numberItem(uint8_t width, uint32_t value) {
    PropItem item;
    item.kind = width;
    item.length = width;
    // Only up to 4 bytes come from `value`; with width 6, bytes 4 and 5 stay zero.
    for (size_t i = 0; i < std::min<size_t>(width, 4); ++i)
        item.value[i] = uint8_t(value >> (8 * i));
    return item;
}

// The buffer is sized once for the largest message, and every read lands in it directly.
StreamFramer::StreamFramer() : buffer_(kMessageBufferSize) {}

// Back to scanning: one byte is wanted, at the start of the buffer.
void StreamFramer::reset() {
    step_ = Step::Scan;
    have_ = 0;
    need_ = 1;
}

std::optional<size_t> StreamFramer::advance(size_t n) {
    have_ += n;
    // Nothing is decided until the current step has all the bytes it asked for.
    if (have_ < need_) return std::nullopt;
    const uint8_t* b = buffer_.data();
    switch (step_) {
        case Step::Scan:
            if (b[0] == 'C' || b[0] == 'J' || b[0] == 'P') {
                step_ = Step::Tag;
                need_ = 6;
            } else {
                // A byte that cannot start a tag is dropped; the next byte overwrites position 0.
                have_ = 0;
            }
            return std::nullopt;
        // Six bytes are held here: the four tag characters and, for PROP, its 16-bit length. An
        // unknown tag drops all six and scanning starts after them.
        case Step::Tag:
            if (std::memcmp(b, "JPEG", 4) == 0) {
                step_ = Step::JpegHeader;
                need_ = kMediaHeaderSize;
                return std::nullopt;
            }
            if (std::memcmp(b, "CTRL", 4) == 0) {
                step_ = Step::Body;
                need_ = kCtrlReplySize;
                return std::nullopt;
            }
            if (std::memcmp(b, "PROP", 4) == 0) {
                const size_t length = get16(b + 4);
                if (length >= kMinPropLength && length <= kMessageBufferSize) {
                    step_ = Step::Body;
                    need_ = length;
                    // A PROP message of exactly 6 bytes is already complete, so it is returned at
                    // once.
                    if (need_ == have_) break;
                    return std::nullopt;
                }
            }
            reset();
            return std::nullopt;
        case Step::JpegHeader: {
            // The total is the 32-byte header plus the payload length at offset 11, summed in 64
            // bits so a huge length cannot wrap. For example, a payload of 1000 needs 1032 bytes,
            // and a payload of 0 completes at once.
            const uint64_t total = uint64_t(kMediaHeaderSize) + get32(b + 11);
            if (total > kMessageBufferSize) {
                reset();
                return std::nullopt;
            }
            step_ = Step::Body;
            need_ = size_t(total);
            if (need_ == have_) break;
            return std::nullopt;
        }
        case Step::Body:
            break;
    }
    // Every step that breaks out has exactly `need_` bytes. The length is returned and the framer
    // resets, leaving the message bytes in the buffer until the next write.
    const size_t length = have_;
    reset();
    return length;
}

// Four 32-bit fields: message number, total, offset and length. These checks keep every copy made
// in Reassembly::add inside its buffer. The offset-plus-length sum is done in 64 bits so it cannot
// wrap.
std::optional<ChunkHeader> parseChunkHeader(std::span<const uint8_t> d) {
    if (d.size() < kChunkHeader) return std::nullopt;
    ChunkHeader h{get32(&d[0]), get32(&d[4]), get32(&d[8]), get32(&d[12])};
    if (h.length > d.size() - kChunkHeader || h.total > kMessageBufferSize ||
        uint64_t(h.offset) + h.length > h.total) {
        return std::nullopt;
    }
    return h;
}

void buildChunkHeader(std::span<uint8_t, kChunkHeader> out, const ChunkHeader& h) {
    put32(&out[0], h.message);
    put32(&out[4], h.total);
    put32(&out[8], h.offset);
    put32(&out[12], h.length);
}

Reassembly::Reassembly() : buffer_(kMessageBufferSize) {
    ranges_.reserve(16);
}

void Reassembly::reset() {
    active_ = false;
    ranges_.clear();
}

std::optional<size_t> Reassembly::add(std::span<const uint8_t> datagram) {
    const auto h = parseChunkHeader(datagram);
    if (!h) return std::nullopt;
    // A chunk at offset 0 from a different message or total starts over and drops the partial
    // message. A non-zero offset from any message other than the current one is ignored.
    const bool current = active_ && h->message == number_ && h->total == total_;
    if (h->offset == 0 && !current) {
        active_ = true;
        number_ = h->message;
        total_ = h->total;
        ranges_.clear();
    } else if (!current) {
        return std::nullopt;
    }
    std::memcpy(buffer_.data() + h->offset, datagram.data() + kChunkHeader, h->length);
    if (h->length) {
        // Merge [offset, offset + length) into the sorted, disjoint ranges.
        uint32_t begin = h->offset;
        uint32_t end = h->offset + h->length;
        auto it = ranges_.begin();
        // Ranges that end before the chunk begins are skipped. Merging uses `<` and `<=`, so
        // touching ranges join too. For example, [0,100) and [200,300) plus a chunk [100,200)
        // become the single range [0,300).
        while (it != ranges_.end() && it->second < begin)
            ++it;
        while (it != ranges_.end() && it->first <= end) {
            begin = std::min(begin, it->first);
            end = std::max(end, it->second);
            it = ranges_.erase(it);
        }
        ranges_.insert(it, {begin, end});
    }
    // A message with total 0 is complete on its first chunk. Otherwise the message is complete
    // only when one range covers [0, total).
    const bool complete = total_ == 0 || (ranges_.size() == 1 && ranges_[0].first == 0 &&
                                          ranges_[0].second == total_);
    if (!complete) return std::nullopt;
    // Later chunks of the finished message are ignored until an offset-0 chunk starts a new one.
    active_ = false;
    ranges_.clear();
    return size_t(total_);
}

}  // namespace vtl::mjpeg
