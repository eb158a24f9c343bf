#pragma once
// Bytes of the camera audio channel: the 64-byte "ACTRL" client blocks, the
// 32-byte "ACTRL" replies and the "G7231" audio messages (the motion-JPEG
// media header with its own tag and a sequence number), and the framing of
// the receive channel over TCP. The filters and the camera simulator build
// and read the channel only through these helpers; every length that comes
// from a camera is checked here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/camera_password.h"
#include "filters/mjpeg/camera_wire.h"

namespace vtl::audio {

inline constexpr size_t kActrlBlockSize = 64;
inline constexpr size_t kActrlReplySize = 32;
inline constexpr size_t kAudioHeaderSize = mjpeg::kMediaHeaderSize;
inline constexpr size_t kMaxAudioPayload = 256;
inline constexpr size_t kMaxAudioDatagram = kAudioHeaderSize + kMaxAudioPayload;  // 288
inline constexpr size_t kTrueSpeechBlock = 32;
inline constexpr int kTrueSpeechSamplesPerBlock = 240;
inline constexpr uint16_t kMicrophonePort = 1853;
inline constexpr uint16_t kSpeakerPort = 1854;
inline constexpr uint16_t kNoArgument = 0xFFFF;
// The user field holds 24 bytes with its terminator.
inline constexpr size_t kMaxUserLength = 23;
// A kind-1 login carries at most this many password bytes and a terminator.
inline constexpr size_t kMaxTextPassword = 31;

enum class ActrlKind : uint8_t {
    LoginCipher = 0,
    LoginText = 1,
    DisconnectReceive = 2,
    DisconnectSend = 3,
    SamplingVolume = 4,
    Start = 5,
    KeepAlive = 6,
    ServerVolume = 7,
};

// Which channel a reply arrived on: the volume report sits at a different
// offset on each.
enum class ChannelKind { Receive, Send };

inline constexpr uint8_t kReplyAccepted = 'M';
inline constexpr uint8_t kReplyFull = 'A';
inline constexpr uint8_t kReplyRefused = 'B';
inline constexpr uint8_t kReplyVolume = 1;
inline constexpr uint8_t kReplyAcknowledge = 5;

using ActrlBlock = std::array<uint8_t, kActrlBlockSize>;
using ActrlReplyBytes = std::array<uint8_t, kActrlReplySize>;

// Kinds without a user: the argument goes to offset 6 (kNoArgument for none).
ActrlBlock actrlBlock(ActrlKind kind, uint16_t argument = kNoArgument);
// Kind 0: the user (cut to 23 characters) and the first 22 store bytes.
ActrlBlock cipherLoginBlock(std::string_view user, const common::CameraPasswordStore& store);
// Kind 1: the user and the store as text, up to its first zero byte and at
// most 31 bytes, then a zero.
ActrlBlock textLoginBlock(std::string_view user, const common::CameraPasswordStore& store);

// What a camera reads from a client block; nothing when it is not 64 bytes
// beginning with "ACTRL".
struct ParsedActrl {
    uint8_t kind = 0;
    uint16_t argument = 0;
    std::string user;  // up to its terminator, at most 23 characters
    std::array<uint8_t, 32> password{};
};
std::optional<ParsedActrl> parseActrlBlock(std::span<const uint8_t> block);

struct ActrlReply {
    uint8_t kind = 0;
    int16_t volume = 0;  // kind 1 only
};
// Nothing when the message is shorter than a reply or is no "ACTRL".
std::optional<ActrlReply> parseActrlReply(std::span<const uint8_t> message, ChannelKind channel);
ActrlReplyBytes buildActrlReply(uint8_t kind, ChannelKind channel, int16_t volume = 0);

// ---- audio messages -------------------------------------------------------------

struct AudioHeader {
    uint32_t payloadLength = 0;
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
};

bool hasAudioTag(std::span<const uint8_t> message);
bool hasActrlTag(std::span<const uint8_t> message);
void buildAudioHeader(std::span<uint8_t, kAudioHeaderSize> out, const AudioHeader& header);
AudioHeader parseAudioHeader(std::span<const uint8_t, kAudioHeaderSize> bytes);

struct AudioMessage {
    AudioHeader header;
    std::span<const uint8_t> payload;  // into the message
};
// An audio message whose payload length is at most 256 and within the
// message; nothing otherwise (the message is dropped).
std::optional<AudioMessage> parseAudioMessage(std::span<const uint8_t> message);

// ---- TCP framing ------------------------------------------------------------------

// Finds messages in the receive channel's byte stream: a 32-byte header,
// then for "G7231" its payload; "ACTRL" replies are the 32 bytes alone. A
// receive may hold part of a message or several, so the reader asks for
// exactly what the current step needs. A header of another tag, or one
// announcing more than 256 bytes, is dropped and the stream is searched
// again from its next byte.
class AudioStreamFramer {
  public:
    void reset();
    uint8_t* writePointer() { return buffer_.data() + have_; }
    size_t wanted() const { return need_ - have_; }
    // `n` bytes (at most wanted()) were written; the message length when one
    // is complete (it stays in message() until the next call).
    std::optional<size_t> advance(size_t n);
    const uint8_t* message() const { return buffer_.data(); }

    // For tests and fuzzing.
    template <class F>
    void feed(const uint8_t* data, size_t size, F&& onMessage) {
        mjpeg::feedFramer(*this, data, size, onMessage);
    }

  private:
    // Drops the first byte of the header and keeps what may begin a tag.
    void resync();

    std::array<uint8_t, kMaxAudioDatagram> buffer_{};
    size_t have_ = 0;
    size_t need_ = kAudioHeaderSize;
};

}  // namespace vtl::audio
