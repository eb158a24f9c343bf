/*
 * Drives the streaming library session on the streaming thread: connect creates it, step polls it
 * once and dispatches the result, and disconnect destroys it. A poll result is a failure, a login,
 * a video or audio frame, or a control message. Stream values are compared and updated inside
 * state_.update, and the notifications this produces are gathered in a Pending and sent to events_
 * only after the update returns. Video frames are copied into pool buffers for the decoder and the
 * recording router; audio blocks go to the audio queue and the router. A size or audio-format
 * change sets endOfStream_, so the next step returns Ended.
 */
#include "filters/netsource/source_stream.h"

#include <algorithm>
#include <cstring>

#include "common/notification_codes.h"
#include "netlib/session_wait.h"
#include "netlib/wire.h"
#include "platform/os/clock.h"

namespace vtl::netsource {
namespace notify = common::notify;
namespace {

// Bits 16 to 19 of a poll result flag motion on channels 1 to 4, bit 20 flags the digital input,
// and kStatusBits keeps bits 16 to 23.
constexpr int32_t kMotionBits = 0x000F0000;
constexpr int32_t kDigitalInputBit = 0x00100000;
constexpr int32_t kStatusBits = 0x00FF0000;
// Bit 6 of each channel's status byte in the server info.
constexpr uint8_t kVideoLossBit = 0x40;

uint32_t u32(const uint8_t* p) {
    return netlib::get32(p);
}
uint16_t u16(const uint8_t* p) {
    return netlib::get16(p);
}

}  // namespace

// Notifications gathered under the state lock and sent after it is released.
struct SourceStream::Pending {
    struct Entry {
        int32_t code;
        intptr_t p1;
        intptr_t p2;
    };
    // Room for 24 entries; add silently drops any beyond that.
    Entry entries[24];
    int count = 0;
    bool viewWindowChanged = false;
    // Copy of the view window, sent as data with the kWindowPosChanged entry, whose own parameters
    // stay 0.
    std::array<uint8_t, 21> viewWindow{};
    bool frameRateChanged = false;
    uint32_t frameRate = 0;

    void add(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0) {
        if (count < static_cast<int>(std::size(entries))) entries[count++] = {code, p1, p2};
    }
};

SourceStream::SourceStream(SessionHolder& session, SharedStreamState& state, SourceEvents& events)
    : session_(session), state_(state), events_(events) {}

bool SourceStream::connect(const ConnectionSettings& settings, int options) {
    endOfStream_ = false;
    // Stores 1 as the loss of all four channels. Later loss values are 0 or 0x40, so the first
    // frame reports kNoSignal for every channel it checks.
    state_.update([](StreamState& state) { state.videoLoss = {1, 1, 1, 1}; });
    return session_.create(settings.host, settings.port, settings.alias, settings.user,
                           settings.password, options);
}

void SourceStream::waitForWork(int wakeFd, int timeoutMs) {
    netlib::waitForSessionWork(session_.session(), wakeFd, timeoutMs);
}

void SourceStream::disconnect() {
    session_.destroy();
    state_.update([](StreamState& state) { state.loggedIn = false; });
}

// endOfStream_ is checked after the poll. The poll after a size or audio-format change still runs,
// but its result is dropped and Ended is returned.
SourceStream::Step SourceStream::step(const StreamTargets& targets) {
    NetSession* session = session_.session();
    if (!session) return Step::Ended;
    const int32_t result = session->poll(session);
    if (endOfStream_) return Step::Ended;
    if (result == kNetNothing) return Step::Idle;

    Pending out;
    // Any failure bits end the stream. The login state is cleared, then one code is sent by kind
    // (refused full, refused auth, a timeout as a server error, anything else as a socket error),
    // followed by kStreamStopped with kFailResult.
    const int32_t failure = result & kNetFailureMask;
    if (failure != 0) {
        int32_t code = notify::kSocketError;
        switch (failure) {
            case kNetRefusedFull:
                code = notify::kLoginRefusedFull;
                break;
            case kNetRefusedAuth:
                code = notify::kLoginRefusedAuth;
                break;
            case kNetTimedOut:
                code = notify::kServerError;
                break;
            default:
                code = notify::kSocketError;
                break;
        }
        state_.update([](StreamState& state) { state.loggedIn = false; });
        events_.notify(code, 0, 0);
        events_.notify(notify::kStreamStopped, notify::kFailResult, 0);
        return Step::Ended;
    }

    switch (result & kNetKindMask) {
        case kNetLoggedIn:
        case kNetLoggedInNoTalk:
            onLoggedIn(out);
            break;
        case kNetVideoFrame:
            onVideo(result, targets, out);
            break;
        case kNetAudioFrame:
            onAudio(targets, out);
            break;
        case kNetOtherControl:
            onControl(*session);
            break;
        default:
            break;
    }
    // The frame rate goes first, then the entries in the order they were added; a
    // kWindowPosChanged entry sends out.viewWindow as its data.
    if (out.frameRateChanged) events_.frameRateChanged(out.frameRate);
    for (int i = 0; i < out.count; ++i) {
        const auto& e = out.entries[i];
        if (e.code == notify::kWindowPosChanged) {
            events_.notifyWithData(e.code, out.viewWindow, 0);
        } else {
            events_.notify(e.code, e.p1, e.p2);
        }
    }
    return Step::Continue;
}

// Copies 32 bytes of camera name from the server info and writes the terminator at index 32, so
// cameraName must hold at least 33 bytes. The bitrate reported here is the stored one.
void SourceStream::onLoggedIn(Pending& out) {
    const NetSession& s = *session_.session();
    state_.update([&](StreamState& state) {
        state.loggedIn = true;
        std::memcpy(state.cameraName.data(), s.serverInfo + netlib::info::kCameraName, 32);
        state.cameraName[32] = '\0';
        out.add(notify::kCameraName);
        out.add(notify::kLoginSuccess);
        out.add(notify::kBitrateChanged, state.bitrate);
    });
}

void SourceStream::onVideo(int32_t result, const StreamTargets& targets, Pending& out) {
    const NetSession& s = *session_.session();
    const uint8_t* info = s.serverInfo;
    const uint32_t codec = u32(info + netlib::info::kVideoCodec);
    const uint16_t width = u16(info + netlib::info::kWidth);
    const uint16_t height = u16(info + netlib::info::kHeight);
    const uint16_t bitrate = static_cast<uint16_t>(u32(info + netlib::info::kBitrate));
    const uint8_t frameMode = info[netlib::info::kFrameMode];
    const uint32_t frameRate = u32(info + netlib::info::kFrameRate);
    const int32_t status = result & kStatusBits;
    // The update returns true only on a size change. That skips the remaining comparisons, the
    // decoder frame-rate update and delivery of this frame.
    const bool sizeChanged = state_.update([&](StreamState& state) {
        if (codec != state.videoCodec) {
            state.videoCodec = codec;
            out.add(notify::kChangeOutputType);
        }
        if (width != state.width || height != state.height) {
            // A new size needs a new graph: no frame of it goes further.
            state.width = width;
            state.height = height;
            // Packed as width + height * 65536; for example, 640x480 gives 640 + 31457280 =
            // 31457920.
            out.add(notify::kVideoSizeChanged, width + height * 65536);
            endOfStream_ = true;
            return true;
        }
        if (bitrate != state.bitrate) {
            state.bitrate = bitrate;
            out.add(notify::kBitrateChanged, bitrate);
        }
        if (frameMode != state.frameTypeMode) {
            state.frameTypeMode = frameMode;
            out.add(notify::kFrameTypeChanged, frameMode);
        }
        int channels = 1;
        // With a view window, the loss bytes of four channels are checked; without one, only
        // channel 1 is checked and the stored window is marked absent.
        if (s.viewWindow) {
            channels = 4;
            if (!state.hasViewWindow ||
                std::memcmp(state.viewWindow.data(), s.viewWindow, state.viewWindow.size()) != 0) {
                std::memcpy(state.viewWindow.data(), s.viewWindow, state.viewWindow.size());
                state.hasViewWindow = true;
                out.viewWindow = state.viewWindow;
                out.add(notify::kWindowPosChanged);
            }
        } else {
            state.hasViewWindow = false;
        }
        for (int channel = 0; channel < channels; ++channel) {
            const uint8_t loss = info[netlib::info::kStatus + channel] & kVideoLossBit;
            if (loss != state.videoLoss[channel]) {
                state.videoLoss[channel] = loss;
                out.add(notify::kNoSignal, channel + 1, loss);
            }
        }
        if (frameRate != state.frameRate) {
            state.frameRate = frameRate;
            out.frameRateChanged = true;
            out.frameRate = frameRate;
        }
        // Each motion bit is compared with the last status. A bit that turns on sends kMotionStart
        // with 224 and the channel; one that turns off sends kMotionEnd. For example, last 0x10000
        // and now 0x30000 gives only kMotionStart for channel 2.
        const uint32_t changed = static_cast<uint32_t>(status) ^ state.lastStatus;
        for (int channel = 0; channel < 4; ++channel) {
            const uint32_t bit = 0x10000u << channel;
            if (changed & bit) {
                if (status & bit) {
                    out.add(notify::kMotionStart, 224, channel + 1);
                } else {
                    out.add(notify::kMotionEnd, 0, channel + 1);
                }
            }
        }
        if (changed & kDigitalInputBit) {
            out.add((status & kDigitalInputBit) ? notify::kDioStart : notify::kDioEnd, 0, 1);
        }
        state.lastStatus = static_cast<uint32_t>(status);
        return false;
    });
    if (sizeChanged) return;
    // The decoder's frame rate is set outside the state update, before this frame is delivered.
    if (out.frameRateChanged && targets.decoder) targets.decoder->setFrameRate(frameRate);
    deliverFrame(s, status, targets);
}

// The decoder always gets every frame. With recordFrameFilter set, recordFrameTypes 3 records all
// frames, 1 drops B and P frames, and any other value drops only B frames.
void SourceStream::deliverFrame(const NetSession& s, int32_t status, const StreamTargets& targets) {
    if (!targets.pool || s.payloadLength < 0) return;
    const bool toDecoder = targets.decoder != nullptr;
    bool toRouter = targets.router != nullptr;
    if (toRouter && targets.recordFrameFilter) {
        if (s.frameType == 'B' && targets.recordFrameTypes != 3) toRouter = false;
        if (s.frameType == 'P' && targets.recordFrameTypes == 1) toRouter = false;
    }
    if (!toDecoder && !toRouter) return;

    const size_t length = static_cast<size_t>(s.payloadLength);
    // On an empty pool, the decoder is asked to make room and the get is retried once; if it fails
    // again, the frame is dropped.
    FrameBuffer* frame = targets.pool->get(length);
    if (!frame) {
        if (targets.decoder) targets.decoder->makeRoom();
        frame = targets.pool->get(length);
        if (!frame) return;  // costs this one frame
    }
    FrameHeader& h = frame->header;
    std::memcpy(h.format.bytes.data(), s.serverInfo + netlib::info::kVideoCodec,
                h.format.bytes.size());
    h.sequence = s.frameSequence;
    h.seconds = s.frameSeconds;
    h.microseconds = s.frameMicroseconds;
    h.frameType = s.frameType;
    // The event byte is 0xE0 when any motion bit is set, plus 0x08 for the digital input. For
    // example, motion on channel 3 with the input on gives 0xE8.
    h.eventByte = static_cast<uint8_t>(((status & kMotionBits) ? 0xE0 : 0) |
                                       ((status & kDigitalInputBit) ? 0x08 : 0));
    h.tick = static_cast<uint32_t>(os::clock().monotonicMs());
    frame->length = static_cast<uint32_t>(length);
    std::memcpy(frame->data(), s.payload, length);

    if (toDecoder) targets.decoder->push(frame);
    if (toRouter) targets.router->pushVideo(frame);
    targets.pool->release(frame);
}

// Does nothing unless there is an audio queue or recording is on. A change in codec, channels,
// bits or rate sends kAudioFormatChanged and ends the stream without delivering this block.
void SourceStream::onAudio(const StreamTargets& targets, Pending& out) {
    const bool recording = targets.router && targets.recordAudio;
    if (!targets.audioQueue && !recording) return;
    const NetSession& s = *session_.session();
    const uint8_t* info = s.serverInfo;
    const uint32_t codec = u32(info + netlib::info::kAudioCodec);
    const uint8_t channels = info[netlib::info::kAudioChannels];
    const uint8_t bits = info[netlib::info::kAudioBits];
    const uint32_t rateCode = u32(info + netlib::info::kAudioRate);
    const uint32_t rate = netlib::sampleRateFromCode(rateCode);
    const bool formatChanged = state_.update([&](StreamState& state) {
        if (codec == state.audioCodec && channels == state.audioChannels &&
            bits == state.audioBits && rate == state.audioRate) {
            return false;
        }
        state.audioCodec = codec;
        state.audioChannels = channels;
        state.audioBits = bits;
        state.audioRate = rate;
        return true;
    });
    if (formatChanged) {
        out.add(notify::kAudioFormatChanged, 1);
        endOfStream_ = true;
        return;
    }
    // The audio header carries its capture time where the video header does;
    // a streamer that leaves it empty gets the time of the latest frame.
    const uint8_t* header = s.payload - netlib::kAudioHeader;
    AudioBlock block;
    block.channels = channels;
    block.bits = bits;
    block.rateCode = static_cast<uint16_t>(rateCode);
    // Sequence, seconds and microseconds are read at offsets 20, 24 and 28 of the kAudioHeader
    // bytes just before the payload.
    block.sequence = u32(header + 20);
    block.seconds = u32(header + 24);
    block.microseconds = u32(header + 28);
    if (block.seconds == 0) {
        block.seconds = s.frameSeconds;
        block.microseconds = s.frameMicroseconds;
    }
    // A negative length becomes 0 and a longer one is cut to kCapacity, so the copy never overruns
    // block.data.
    block.length = static_cast<uint32_t>(
        std::clamp<int32_t>(s.payloadLength, 0, static_cast<int32_t>(AudioBlock::kCapacity)));
    std::memcpy(block.data.data(), s.payload, block.length);
    if (targets.audioQueue) targets.audioQueue->push(block);
    if (recording) targets.router->pushAudio(block);
}

// Payloads shorter than 4 bytes are ignored. Otherwise parseSerial decides, and only a parsed
// result goes to serialData with its channel, port kind and bytes.
void SourceStream::onControl(const NetSession& s) {
    if (s.payloadLength < 4) return;
    auto serial = netlib::parseSerial({s.payload, static_cast<size_t>(s.payloadLength)});
    if (serial) events_.serialData(serial->channel, serial->portKind, serial->bytes);
}

}  // namespace vtl::netsource
