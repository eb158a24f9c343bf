#pragma once
// Bytes of the motion-JPEG camera protocol: the 64-byte command blocks, the
// "CTRL" requests and replies, the 32-byte media header (the audio
// channel's too), the "PROP" control-property messages and the UDP chunk
// header. Both the session and the camera simulator build and read messages
// only through these helpers. Every length that comes from a camera is
// checked here before anything is read or stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/little_endian.h"

namespace vtl::mjpeg {

using common::get16;
using common::get32;
using common::put16;
using common::put32;

inline constexpr size_t kCommandBlockSize = 64;
inline constexpr size_t kMediaHeaderSize = 32;
inline constexpr size_t kCtrlReplySize = 202;
inline constexpr size_t kCtrlRequestHeader = 21;
inline constexpr size_t kCtrlRequestBuffer = 2052;
inline constexpr size_t kMaxCtrlItemBytes = kCtrlRequestBuffer - 24;  // 2028
inline constexpr size_t kPropHeader = 23;
inline constexpr size_t kMinPropLength = 6;
inline constexpr size_t kMessageBufferSize = 41852;  // the largest message a camera may send
inline constexpr size_t kChunkHeader = 16;
inline constexpr size_t kMaxDatagram = 8016;
inline constexpr size_t kMaxControls = 512;
inline constexpr size_t kMaxItems = 32;
inline constexpr size_t kItemValueSize = 34;
inline constexpr size_t kNameSize = 32;
inline constexpr uint16_t kDefaultPort = 1852;

// ---- command blocks (client to camera) -------------------------------------

enum class CommandCode : uint8_t {
    Login = 0,
    LoginCompletion = 1,
    FrameRate = 3,
    PictureOrQuality = 5,
    CameraControl = 6,
    SwitchChannel = 7,
    Disconnect = 8,
    SelectChannel = 9,
    DigitalOutput = 10,
};

using CommandBlock = std::array<uint8_t, kCommandBlockSize>;

CommandBlock loginBlock(uint16_t channel, std::string_view user,
                        std::span<const uint8_t, 32> password);
CommandBlock loginCompletionBlock(uint16_t channel);
CommandBlock frameRateBlock(uint16_t channel, uint8_t rate);
// Code 3 (640 x 480) goes out as 2, as the cameras expect.
CommandBlock pictureSizeBlock(uint16_t channel, int resolutionCode);
CommandBlock qualityBlock(uint16_t channel, uint16_t quality);
CommandBlock cameraControlBlock(uint16_t channel, uint16_t code, uint16_t value);
CommandBlock switchChannelBlock(uint16_t oldChannel, uint16_t newChannel);
CommandBlock disconnectBlock(uint16_t channel);
CommandBlock selectChannelBlock(uint16_t channel, uint16_t argument);
CommandBlock digitalOutputBlock(uint16_t channel, bool on);

// What a camera reads from a block.
struct ParsedCommand {
    uint8_t code = 0;
    uint8_t byteArgument = 0;
    uint16_t wordArgument = 0;
    uint16_t channel = 0;
    uint16_t secondChannel = 0;
    uint16_t argumentA = 0;
    uint16_t argumentB = 0;
    std::string user;                    // login only: up to 8 characters
    std::array<uint8_t, 32> password{};  // login only
};
ParsedCommand parseCommandBlock(std::span<const uint8_t, kCommandBlockSize> block);

// ---- picture sizes ----------------------------------------------------------

struct PictureSize {
    int width = 0;
    int height = 0;
};
// Codes 0..3; nothing for any other code.
std::optional<PictureSize> pictureSizeOf(int resolutionCode);
// The code of one of the four sizes, or -1.
int resolutionCodeOf(int width, int height);

// ---- "CTRL" requests (client to camera) -------------------------------------

enum class CtrlKind : uint8_t { IndexList = 1, Info = 2, Value = 3, SetValue = 4 };

// Requests kinds 1 to 3 (the id is ignored for kind 1).
std::vector<uint8_t> ctrlRequest(uint32_t sequence, CtrlKind kind, uint8_t channel,
                                 uint16_t id = 0);

// The items of one kind-4 request, built one at a time. Refusals leave the
// buffer as it was.
class SetValueBuilder {
  public:
    void clear(uint16_t id);
    uint16_t id() const { return id_; }
    size_t count() const { return count_; }
    // A text item: its length byte and characters (at most 255).
    bool appendText(uint8_t kind, std::string_view text);
    // A number item: the first `length` bytes of `value` (at most 4).
    bool appendNumber(uint8_t kind, uint8_t length, uint32_t value);
    std::vector<uint8_t> request(uint32_t sequence, uint8_t channel) const;

  private:
    bool fits(size_t bytes) const { return used_ + bytes <= kMaxCtrlItemBytes && count_ < 255; }
    uint16_t id_ = 0;
    size_t count_ = 0;
    size_t used_ = 0;
    std::array<uint8_t, kMaxCtrlItemBytes> items_{};
};

struct ParsedCtrlRequest {
    uint32_t sequence = 0;
    CtrlKind kind = CtrlKind::IndexList;
    uint8_t channel = 0;
    uint16_t id = 0;
    uint8_t itemCount = 0;
    std::span<const uint8_t> items;  // kind 4
};
// For the camera side; nothing when the request is short or its length lies.
std::optional<ParsedCtrlRequest> parseCtrlRequest(std::span<const uint8_t> bytes);

// ---- media header (camera to client) -------------------------------------------

struct MediaHeader {
    char form = 'I';
    int16_t resolutionCode = 1;
    int16_t quality = 0;
    int16_t channel = 1;
    uint32_t payloadLength = 0;
    uint8_t brightness = 0;
    uint8_t sharpness = 0;
    uint8_t zoom = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint8_t status = 0;  // bit 7: no video signal
    uint8_t events = 0;  // bit 7: motion, bit 1: digital input
    uint16_t formBHeaderLength = 0;
    bool adjustmentsValid = false;  // byte 31 = 1: brightness, sharpness, zoom are meant
};
inline constexpr uint8_t kStatusNoSignal = 0x80;
inline constexpr uint8_t kEventMotion = 0x80;
inline constexpr uint8_t kEventInput = 0x02;

MediaHeader parseMediaHeader(std::span<const uint8_t, kMediaHeaderSize> bytes);
// A "JPEG" header (the form goes to byte 4).
void buildMediaHeader(std::span<uint8_t, kMediaHeaderSize> out, const MediaHeader& header);
bool isJpegMessage(std::span<const uint8_t> message);

// ---- "CTRL" replies (camera to client) -------------------------------------------

inline constexpr uint8_t kReplyLocation = 2;
inline constexpr uint8_t kReplyCameraName = 3;
inline constexpr uint8_t kReplyPropertyProtocol = 4;
inline constexpr uint8_t kReplyLoginRefused = 'B';

struct CtrlReply {
    uint8_t kind = 0;
    std::array<char, kNameSize + 1> name{};  // kinds 2 to 4, always terminated
};
std::optional<CtrlReply> parseCtrlReply(std::span<const uint8_t> message);
std::array<uint8_t, kCtrlReplySize> buildCtrlReply(uint8_t kind, std::string_view name);

// ---- "PROP" messages (camera to client) ----------------------------------------------

enum class PropKind : uint8_t { IndexList = 1, Info = 2, Value = 3 };

struct PropItem {
    uint8_t kind = 0xFF;  // 0 text, 0xFF empty, n an n-byte number
    uint8_t length = 0;   // text: characters + terminator
    std::array<uint8_t, kItemValueSize> value{};
};
struct PropEntry {
    uint16_t id = 0;
    uint16_t attributes = 0;
};
struct PropMessage {
    PropKind kind = PropKind::IndexList;
    std::vector<PropEntry> entries;  // index list
    uint16_t id = 0;                 // info and value
    std::vector<PropItem> items;
};
// The whole message is checked before anything is taken: a count above 512,
// an entry or item past the end, more than 32 items, a text over 33
// characters or a number over 34 bytes gives nothing. Unknown kinds give
// nothing either.
std::optional<PropMessage> parsePropMessage(std::span<const uint8_t> message);
// For the camera side.
std::vector<uint8_t> buildPropIndex(std::span<const PropEntry> entries);
std::vector<uint8_t> buildPropRecord(PropKind kind, uint16_t id, std::span<const PropItem> items);
PropItem textItem(std::string_view text);
PropItem numberItem(uint8_t width, uint32_t value);

// ---- TCP framing -----------------------------------------------------------------------

// Feeds a whole byte string to a framer (writePointer, wanted, advance,
// message), calling `onMessage(message, length)` for each complete message.
template <class Framer, class F>
void feedFramer(Framer& framer, const uint8_t* data, size_t size, F&& onMessage) {
    while (size) {
        const size_t n = std::min(size, framer.wanted());
        std::copy(data, data + n, framer.writePointer());
        data += n;
        size -= n;
        if (auto length = framer.advance(n)) onMessage(framer.message(), *length);
    }
}

// Finds messages in the camera's byte stream: a tag starting with 'C', 'J'
// or 'P', then "JPEG" (header, then its payload), "CTRL" (202 bytes) or
// "PROP" (its own length). Bytes before a tag, unknown tags, and headers
// whose message would not fit the buffer are skipped. The reader asks for
// exactly the bytes the current step needs, so a message costs a few reads
// and is never copied.
class StreamFramer {
  public:
    StreamFramer();
    void reset();
    // Where the next bytes go and how many are wanted (at least 1).
    uint8_t* writePointer() { return buffer_.data() + have_; }
    size_t wanted() const { return need_ - have_; }
    // `n` bytes (at most wanted()) were written; the message length when one
    // is complete (it stays in message() until the next call).
    std::optional<size_t> advance(size_t n);
    const uint8_t* message() const { return buffer_.data(); }

    // For tests and fuzzing: see feedFramer.
    template <class F>
    void feed(const uint8_t* data, size_t size, F&& onMessage) {
        feedFramer(*this, data, size, onMessage);
    }

  private:
    enum class Step { Scan, Tag, JpegHeader, Body };
    std::vector<uint8_t> buffer_;
    Step step_ = Step::Scan;
    size_t have_ = 0;
    size_t need_ = 1;
};

// ---- UDP chunks --------------------------------------------------------------------------

struct ChunkHeader {
    uint32_t message = 0;
    uint32_t total = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};
// Nothing for a datagram shorter than the header, a chunk longer than its
// datagram, a total beyond the buffer, or a chunk beyond its total.
std::optional<ChunkHeader> parseChunkHeader(std::span<const uint8_t> datagram);
void buildChunkHeader(std::span<uint8_t, kChunkHeader> out, const ChunkHeader& header);

// Puts one message back together from its chunks. A chunk at offset 0
// starts a message; chunks of that message fill it in; others are ignored.
// The byte ranges that arrived are recorded, so a repeated or overlapping
// chunk never completes a message with holes in it.
class Reassembly {
  public:
    Reassembly();
    void reset();
    // The message length when this chunk completes one.
    std::optional<size_t> add(std::span<const uint8_t> datagram);
    const uint8_t* message() const { return buffer_.data(); }

  private:
    std::vector<uint8_t> buffer_;
    // Disjoint, sorted [begin, end) ranges of the current message.
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;
    bool active_ = false;
    uint32_t number_ = 0;
    uint32_t total_ = 0;
};

}  // namespace vtl::mjpeg
