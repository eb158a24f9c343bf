/*
 * Runs a network video source filter. A streaming thread owns a session and feeds frames to a
 * decoder for the preview pin, audio to the audio pin's queue, and frames and audio to the event
 * router for the recorder. Settings from the interface methods are kept under stateMutex_ and
 * copied once when streaming or a connection test starts, so later changes wait for the next
 * start. Stream properties live in the shared stream state, which the session, the connection test
 * and some commands update. Pausing from Stopped starts the stream and, with capture set, the
 * recorder; OnStop takes them down again.
 */
#include "filters/netsource/net_source_filter.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/bounded_text.h"
#include "common/device_defaults.h"
#include "common/notification_codes.h"
#include "filters/netsource/audio_pin.h"
#include "filters/netsource/preview_pin.h"
#include "netlib/wire.h"

namespace vtl::netsource {
namespace notify = common::notify;
using com::E_ACCESSDENIED;
using com::E_FAIL;
using com::E_HANDLE;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::E_POINTER;
using com::S_OK;

namespace {

// The longest the streaming thread sleeps between polls when nothing comes:
// short enough for the session's deadlines, which count in seconds.
constexpr int kStreamWaitMs = 50;
constexpr size_t kMaxHostText = 256;
constexpr size_t kMaxAliasText = 32;
// The user-name limit also cuts the default user in the constructor.
constexpr size_t kMaxUserText = 15;
constexpr size_t kMaxPasswordText = 32;
constexpr size_t kMaxRecordPath = 259;
// A password of at least this many characters is treated as the hex-encoded form, which must be
// exactly this long.
constexpr size_t kHexPasswordDigits = 64;

struct CodecIndex {
    int32_t index;
    const char* fourcc;
};
// Interface indexes are 1 to 6. GetVideoCodec reports 0 for a codec not in this table.
constexpr CodecIndex kVideoCodecs[] = {{1, "MJPG"}, {2, "MP4S"}, {3, "DX50"},
                                       {4, "MPG2"}, {5, "MPG1"}, {6, "H263"}};
// Only indexes 1 to 3 have audio codecs; SetAudioCodec answers E_NOTIMPL for 4 to 7.
constexpr CodecIndex kAudioCodecs[] = {{1, "NPCM"}, {2, "MPCM"}, {3, "IPCM"}};

// Accepts upper- and lower-case digits; only called with a text of exactly 64 characters.
bool isHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

}  // namespace

// Pacing starts from the state's current frame rate. matchDecoder with no video connection makes
// no decoder; one is made when streaming starts with the preview pin connected.
NetSourceFilter::NetSourceFilter()
    : FilterWithInterfaces(kNetSourceClsid, kNetSourceName),
      router_(pool_),
      recorder_(router_, *this, *this),
      test_(state_) {
    // The streamers' factory settings, unless the suite's settings say otherwise.
    const common::DeviceDefaults defaults =
        common::loadDeviceDefaults("OrvNetSource", {"192.168.1.88", "root", "qzvb"});
    settings_.host = defaults.address;
    settings_.user = defaults.user.substr(0, kMaxUserText);
    settings_.password = defaults.password;
    pacing_ = computePacingTable(state_.snapshot().frameRate);
    preview_ = addPin(std::make_unique<PreviewPin>(this));
    audio_ = addPin(std::make_unique<AudioPin>(this));
    matchDecoder(false, true);
}

// The connection test and the streaming thread stop first, so nothing pushes into the router or
// decoder while the recorder and decoder are stopped.
NetSourceFilter::~NetSourceFilter() {
    test_.stop();
    stopStreaming();
    recorder_.stop();
    std::shared_ptr<VideoDecoderObject> decoder = this->decoder();
    if (decoder) decoder->stop();
}

// ---- pins' view -------------------------------------------------------------

std::shared_ptr<VideoDecoderObject> NetSourceFilter::decoder() const {
    // Returns a shared copy, so a caller can keep using the decoder after matchDecoder replaces
    // it.
    std::lock_guard lock(decoderMutex_);
    return decoder_;
}

StreamState NetSourceFilter::streamState() const {
    return state_.snapshot();
}

bool NetSourceFilter::internalDecoder() const {
    std::lock_guard lock(stateMutex_);
    return settings_.internalDecoder;
}

int NetSourceFilter::pacingIntervalMs(int queueDepth) const {
    std::lock_guard lock(stateMutex_);
    // Example: a depth of 35 reads entry 20 and a depth of -1 reads entry 0.
    return pacing_[static_cast<size_t>(std::clamp(queueDepth, 0, 20))];
}

void NetSourceFilter::setOutputFormat(const OutputFormat& format) {
    {
        std::lock_guard lock(stateMutex_);
        outputFormat_ = format;
    }
    // The stored format reaches a decoder made later, through streamingThread; the current one
    // gets it at once.
    if (auto decoder = this->decoder()) decoder->setOutputFormat(format);
}

void NetSourceFilter::matchDecoder(bool videoConnected, bool internal) {
    std::shared_ptr<VideoDecoderObject> old;
    {
        std::lock_guard lock(decoderMutex_);
        const DecoderKind wanted = internal ? DecoderKind::Internal : DecoderKind::External;
        // A decoder goes when video is not connected or its kind differs; one of the wanted kind
        // is then made if video is connected. Example: internal to external with video connected
        // stops the internal one and makes an external one.
        if (decoder_ && (!videoConnected || decoder_->kind() != wanted)) old = std::move(decoder_);
        if (videoConnected && !decoder_) decoder_ = makeDecoder(wanted, pool_, this);
    }
    // Stopped outside decoderMutex_, so stopping the old decoder never blocks decoder() callers.
    if (old) old->stop();
}

// ---- state changes ------------------------------------------------------------

Result NetSourceFilter::OnPause(graph::FilterState from) {
    // Only the Stopped to Paused step starts anything; Running to Paused changes nothing.
    if (from != graph::FilterState::Stopped) return S_OK;
    test_.stop();
    bool capture = false;
    {
        std::lock_guard lock(stateMutex_);
        capture = settings_.capture;
    }
    // Streams only when something consumes it: a connected preview pin or a capture.
    if (!streamingThreadExists() && (preview_->isConnected() || capture)) startStreaming();
    if (capture && !recorder_.start()) return E_FAIL;
    return S_OK;
}

// Streaming stops first so no frames arrive while the decoder, queues and recorder are reset.
// Capture is cleared, so the next pause records only after SetCapture again.
void NetSourceFilter::OnStop() {
    stopStreaming();
    if (auto decoder = this->decoder()) {
        decoder->stop();
        decoder->reset();
    }
    audioQueue_.reset();
    {
        std::lock_guard lock(stateMutex_);
        settings_.capture = false;
    }
    recorder_.stop();
    // Reset after the recorder stops, releasing any frames still queued.
    router_.reset();
}

bool NetSourceFilter::streamingThreadExists() const {
    return stream_.running();
}

void NetSourceFilter::startStreaming() {
    // A thread that ended by itself is joined first.
    if (!stream_.start("vtl-stream", [this](std::stop_token stop) { streamingThread(stop); }))
        log_.error("cannot start the streaming thread");
}

void NetSourceFilter::stopStreaming() {
    stream_.stop();
}

void NetSourceFilter::streamingThread(std::stop_token stop) {
    // The session is disconnected on every path out of the thread, including after an exception.
    SourceStream stream(session_, state_, *this);
    try {
        ConnectionSettings settings;
        OutputFormat format;
        {
            // One snapshot of settings and format under the lock; setters called later apply at
            // the next start.
            std::lock_guard lock(stateMutex_);
            settings = settings_;
            format = outputFormat_;
        }
        const bool videoConnected = preview_->isConnected();
        const bool audioConnected = audio_->isConnected();
        matchDecoder(videoConnected, settings.internalDecoder);
        std::shared_ptr<VideoDecoderObject> decoder = this->decoder();
        int options = 0;
        if (decoder) {
            decoder->reset();
            decoder->setOutputFormat(format);
            decoder->start();
            // Video is requested when a decoder exists, and also for a capture below.
            options |= kNetWantVideo;
        }
        router_.reset();
        // Audio is recorded only when capture is set and the recorder is set to record audio.
        const bool recordAudio = settings.capture && recorder_.recordAudio();
        if (settings.capture) {
            router_.configure(settings.events);
            options |= kNetWantVideo;
        }
        router_.setAudioAttached(recordAudio);
        // Audio is requested for the audio pin or for a recording.
        if (audioConnected) audioQueue_.reset();
        if (audioConnected || recordAudio) options |= kNetWantAudio;

        // The debug line that follows a connection (VANTREL_LOG=debug); it
        // names the server, never the account.
        const os::Log log("OrvNetSource " + settings.host + ":" + std::to_string(settings.port));
        log.debug("connecting (video %s, audio %s, recording %s)",
                  (options & kNetWantVideo) ? "on" : "off",
                  (options & kNetWantAudio) ? "on" : "off", settings.capture ? "on" : "off");

        StreamTargets targets;
        targets.pool = &pool_;
        targets.decoder = decoder.get();
        // Without an audio pin connection, audio goes to no pin queue.
        targets.audioQueue = audioConnected ? &audioQueue_ : nullptr;
        targets.recordFrameTypes = settings.recordFrameTypes;
        targets.recordFrameFilter = settings.recordFrameFilter;

        // connect fails on settings the session refuses. Both notifications are sent, so the graph
        // sees a socket error and a failed stop.
        if (!stream.connect(settings, options)) {
            // Settings the session refuses (texts too long) end streaming
            // visibly, like a connection that cannot be made.
            log.warn("the connection settings were refused (a name or account too long)");
            notify(notify::kSocketError, 0, 0);
            notify(notify::kStreamStopped, notify::kFailResult, 0);
        } else {
            // Poll while the session reports something; then sleep until it
            // has work again or Stop wakes us, rather than polling on a timer.
            while (!stop.stop_requested() && state() != graph::FilterState::Stopped) {
                // A recording may start or stop while streaming.
                const bool recording = recorder_.running();
                // Read each step, so StartRecording or StopRecording takes effect on the next step
                // without restarting the stream.
                targets.router = recording ? &router_ : nullptr;
                targets.recordAudio = recording && recordAudio;
                const SourceStream::Step step = stream.step(targets);
                if (step == SourceStream::Step::Ended) break;
                if (step == SourceStream::Step::Idle) {
                    // Waits at most 50 ms for session work or the thread's wake descriptor, then
                    // clears the wake so the next wait is not cut short.
                    stream.waitForWork(stream_.wakeFd(), kStreamWaitMs);
                    stream_.clearWake();
                }
            }
            log.debug("streaming ended");
        }
    } catch (const std::exception& e) {
        // Any std::exception ends streaming with an invalid-message notification; disconnect still
        // runs after the catch.
        log_.error("streaming thread failed: %s", e.what());
        notify(notify::kInvalidMessage, 0, 0);
    }
    stream.disconnect();
}

// ---- notifications --------------------------------------------------------------

void NetSourceFilter::notify(int32_t code, intptr_t p1, intptr_t p2) {
    BaseFilter::notify(code, p1, p2);
}

void NetSourceFilter::notifyWithData(int32_t code, std::span<const uint8_t> data, intptr_t p2) {
    BaseFilter::notifyWithData(code, data.data(), data.size(), p2);
}

void NetSourceFilter::serialData(uint32_t channel, uint32_t portKind,
                                 std::span<const uint8_t> data) {
    // The callback is copied under the lock and called outside it. stateMutex_ is not recursive,
    // so a callback that calls a setter does not deadlock.
    com::ComPtr<SerialCallback> callback;
    {
        std::lock_guard lock(stateMutex_);
        callback = serial_;
    }
    if (callback) {
        callback->OnSerialData(static_cast<int32_t>(channel), static_cast<int32_t>(portKind),
                               static_cast<int32_t>(data.size()), data.data());
    }
}

void NetSourceFilter::frameRateChanged(uint32_t framesPerSecond) {
    std::lock_guard lock(stateMutex_);
    // Under stateMutex_ because pacingIntervalMs reads the table from the pins.
    pacing_ = computePacingTable(framesPerSecond);
}

void NetSourceFilter::onRecordingFailed(RecordingFailure reason, int systemError) {
    notify(notify::kRecordingFailed, static_cast<intptr_t>(reason), systemError);
}

void NetSourceFilter::onDiskFull() {
    notify(notify::kDiskFull, notify::kDiskFullResult, 0);
}

std::optional<RecorderStreams> NetSourceFilter::currentStreams(bool withAudio) {
    const StreamState state = streamState();
    RecorderStreams streams;
    // The frame rate is capped at 255 to fit a byte, and the stored bitrate is multiplied by 1000.
    // Example: 300 fps is described as 255.
    streams.video = avi::StreamDescription::video(
        state.videoCodec, static_cast<uint8_t>(std::min<uint32_t>(state.frameRate, 255)),
        uint32_t{state.bitrate} * 1000, state.width, state.height);
    if (withAudio) {
        streams.audio = avi::StreamDescription::audio(state.audioCodec, state.audioChannels,
                                                      state.audioBits, state.audioRate);
    }
    // Never empty here; the audio description is filled only when asked for.
    return streams;
}

void NetSourceFilter::onDecoderFault(const char* what) {
    log_.error("decoding stopped: %s", what);
    notify(notify::kInvalidMessage, 0, 0);
}

// ---- commands -------------------------------------------------------------------------

Result NetSourceFilter::sendWhileLoggedIn(const std::optional<netlib::Command>& command) {
    // An empty command means the builder refused the arguments. Only a Failed post gives E_FAIL;
    // every other outcome returns S_OK.
    if (!command) return E_INVALIDARG;
    const SessionHolder::Send sent = session_.post(*command, true);
    return sent == SessionHolder::Send::Failed ? E_FAIL : S_OK;
}

template <class Store>
Result NetSourceFilter::sendOrStore(const std::optional<netlib::Command>& command, Store store) {
    if (!command) return E_INVALIDARG;
    // Sent or Failed return at once; any other outcome stores the value in the stream state
    // through store and returns S_OK.
    switch (session_.post(*command, true)) {
        case SessionHolder::Send::Sent:
            return S_OK;
        case SessionHolder::Send::Failed:
            return E_FAIL;
        default:
            break;
    }
    state_.update(store);
    return S_OK;
}

Result NetSourceFilter::checkLoggedInForCommand() const {
    if (!session_.exists()) return E_ACCESSDENIED;
    // Both the state's flag and the session must report logged in.
    return streamState().loggedIn && session_.loggedIn() ? S_OK : E_FAIL;
}

// ---- INetSourceSettings -------------------------------------------------------------

Result NetSourceFilter::SetServer(const char* address, int32_t port, const char* alias) {
    // Refused only when no address is given and the port is out of range; with an address, a bad
    // port is ignored. Port 0 passes but is not stored.
    if (!address && (port < 0 || port > 65535)) return E_INVALIDARG;
    if (session_.loggedIn()) return E_FAIL;
    std::lock_guard lock(stateMutex_);
    if (address) settings_.host = common::boundedText(address, kMaxHostText);
    if (port >= 1 && port <= 65535) settings_.port = static_cast<uint16_t>(port);
    // The alias is always replaced; a null alias clears it.
    settings_.alias = alias ? common::boundedText(alias, kMaxAliasText) : std::string();
    return S_OK;
}

Result NetSourceFilter::GetServer(char* address, int32_t addressSize, int32_t* port, char* alias,
                                  int32_t aliasSize) {
    if (!address || !port || !alias || addressSize <= 0 || aliasSize <= 0) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    common::copyBounded(settings_.host, address, addressSize);
    common::copyBounded(settings_.alias, alias, aliasSize);
    *port = settings_.port;
    return S_OK;
}

Result NetSourceFilter::SetChannel(int32_t channel) {
    std::lock_guard lock(stateMutex_);
    // The channel is stored unchecked.
    settings_.channel = channel;
    return S_OK;
}

Result NetSourceFilter::GetChannel(int32_t* channel) {
    if (!channel) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    *channel = settings_.channel;
    return S_OK;
}

Result NetSourceFilter::SetAccount(const char* user, const char* password) {
    if (!user) return E_INVALIDARG;
    std::string stored;
    const bool guest = std::strcmp(user, "guest") == 0;
    // Prepared before the lock. A guest always gets an empty password, and a null password leaves
    // the stored one unchanged.
    if (password && !guest) {
        const std::string_view given(password);
        // Example: a 40-character password is cut to its first 32 characters. A 65-character one
        // is refused below.
        if (given.size() < kHexPasswordDigits) {
            stored = std::string(given.substr(0, kMaxPasswordText));
        } else {
            // The encoded form as hexadecimal digits: exactly 64 of them.
            if (given.size() != kHexPasswordDigits || !isHex(given)) return E_INVALIDARG;
            auto block = netlib::passwordBlockFromHex(given);
            // A 64-digit text that does not convert to a password block is refused.
            if (!block) return E_INVALIDARG;
            stored = netlib::decodePassword(*block);
        }
    }
    std::lock_guard lock(stateMutex_);
    settings_.user = common::boundedText(user, kMaxUserText);
    if (guest) {
        settings_.password.clear();
    } else if (password) {
        settings_.password = stored;
    }
    return S_OK;
}

Result NetSourceFilter::GetAccount(char* user, int32_t userSize, char* password,
                                   int32_t passwordSize) {
    if (!user || !password || userSize <= 0 || passwordSize <= 0) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    common::copyBounded(settings_.user, user, userSize);
    // The password is returned as stored, after any hex decoding.
    common::copyBounded(settings_.password, password, passwordSize);
    return S_OK;
}

Result NetSourceFilter::SetDigitalOutput(int32_t on) {
    // Any nonzero value switches the output on.
    return sendWhileLoggedIn(netlib::commandDigitalOutput(on ? 1 : 0));
}

Result NetSourceFilter::GetBitrate(uint16_t* bitrate) {
    if (!bitrate) return E_POINTER;
    *bitrate = streamState().bitrate;
    return S_OK;
}

Result NetSourceFilter::SetBitrate(uint16_t bitrate) {
    // Rates from 32 to 4000 are accepted.
    if (bitrate < 32 || bitrate > 4000) return E_INVALIDARG;
    return sendOrStore(netlib::commandBitrate(bitrate),
                       [&](StreamState& state) { state.bitrate = bitrate; });
}

Result NetSourceFilter::SetResolution(int32_t width, int32_t height) {
    // The width must map to a known resolution index; the height is not checked and is only
    // stored.
    if (width <= 0 || netlib::resolutionIndex(static_cast<uint32_t>(width)) == 0)
        return E_INVALIDARG;
    return sendOrStore(netlib::commandResolution(static_cast<uint32_t>(width)),
                       [&](StreamState& state) {
                           state.width = static_cast<uint16_t>(width);
                           state.height = static_cast<uint16_t>(height);
                       });
}

// Height comes first in this signature.
Result NetSourceFilter::GetResolution(int32_t* height, int32_t* width) {
    if (!height || !width) return E_POINTER;
    const StreamState state = streamState();
    *height = state.height;
    *width = state.width;
    return S_OK;
}

Result NetSourceFilter::SetVideoCodec(int32_t index) {
    for (const CodecIndex& c : kVideoCodecs) {
        if (c.index != index) continue;
        const uint32_t fourcc = media::makeFourcc(c.fourcc);
        return sendOrStore(netlib::commandVideoCodec(c.fourcc),
                           [&](StreamState& state) { state.videoCodec = fourcc; });
    }
    return E_INVALIDARG;
}

Result NetSourceFilter::GetVideoCodec(int32_t* index) {
    if (!index) return E_POINTER;
    // A codec missing from the table gives index 0 and E_INVALIDARG.
    const uint32_t codec = streamState().videoCodec;
    for (const CodecIndex& c : kVideoCodecs) {
        if (media::makeFourcc(c.fourcc) == codec) {
            *index = c.index;
            return S_OK;
        }
    }
    *index = 0;
    return E_INVALIDARG;
}

Result NetSourceFilter::SetFrameTypeMode(int32_t mode) {
    // The login check runs before the range check, so a bad mode while logged out reports the
    // login error.
    if (Result r = checkLoggedInForCommand(); r != S_OK) return r;
    if (mode < 1 || mode > 3) return E_INVALIDARG;
    return sendWhileLoggedIn(netlib::commandFrameMode(static_cast<uint32_t>(mode)));
}

Result NetSourceFilter::SetIFrameInterval(int32_t interval) {
    if (Result r = checkLoggedInForCommand(); r != S_OK) return r;
    if (interval < 0 || interval > 90) return E_INVALIDARG;
    return sendWhileLoggedIn(netlib::commandIFrameInterval(static_cast<uint32_t>(interval)));
}

Result NetSourceFilter::GetCameraName(char* name) {
    if (!name) return E_POINTER;
    const StreamState state = streamState();
    // Copies the name with its terminator, reading at most 32 characters.
    std::memcpy(name, state.cameraName.data(), strnlen(state.cameraName.data(), 32) + 1);
    return S_OK;
}

Result NetSourceFilter::SetServerFps(int32_t fps) {
    // From 1 to 30 frames per second.
    if (fps < 1 || fps > 30) return E_INVALIDARG;
    return sendWhileLoggedIn(netlib::commandFrameRate(static_cast<uint32_t>(fps)));
}

Result NetSourceFilter::CameraControl(int32_t channel, int32_t controlId, const uint8_t* data,
                                      int32_t length) {
    if (!data) return E_POINTER;
    if (Result r = checkLoggedInForCommand(); r != S_OK) return r;
    // The count travels as one byte.
    const size_t count = static_cast<uint32_t>(length) & 0xFF;
    return sendWhileLoggedIn(netlib::commandCameraControl(
        static_cast<uint16_t>(channel), static_cast<uint16_t>(controlId), {data, count}));
}

Result NetSourceFilter::SetEventPostRecord(int32_t dioSeconds, int32_t motionSeconds) {
    std::lock_guard lock(stateMutex_);
    // Not range-checked; used when the router is next configured.
    settings_.events.dioPostRecordSeconds = dioSeconds;
    settings_.events.motionPostRecordSeconds = motionSeconds;
    return S_OK;
}

Result NetSourceFilter::GetEventPostRecord(int32_t* dioSeconds, int32_t* motionSeconds) {
    std::lock_guard lock(stateMutex_);
    if (dioSeconds) *dioSeconds = settings_.events.dioPostRecordSeconds;
    if (motionSeconds) *motionSeconds = settings_.events.motionPostRecordSeconds;
    return S_OK;
}

Result NetSourceFilter::SetRecordFrameTypes(int32_t mode) {
    if (mode < 1 || mode > 3) return E_INVALIDARG;
    std::lock_guard lock(stateMutex_);
    settings_.recordFrameTypes = mode;
    return S_OK;
}

Result NetSourceFilter::GetRecordFrameTypes(int32_t* mode) {
    if (!mode) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    *mode = settings_.recordFrameTypes;
    return S_OK;
}

// Set stores whether the low byte is nonzero, so 256 counts as off. Get returns 1 or 0.
#define VTL_BYTE_SETTING(Name, field)                \
    Result NetSourceFilter::Set##Name(int32_t on) {  \
        std::lock_guard lock(stateMutex_);           \
        field = (on & 0xFF) != 0;                    \
        return S_OK;                                 \
    }                                                \
    Result NetSourceFilter::Get##Name(uint8_t* on) { \
        if (!on) return E_POINTER;                   \
        std::lock_guard lock(stateMutex_);           \
        *on = field ? 1 : 0;                         \
        return S_OK;                                 \
    }
VTL_BYTE_SETTING(RecordFrameFilter, settings_.recordFrameFilter)
VTL_BYTE_SETTING(MotionEventRecord, settings_.events.motionEventRecord)
VTL_BYTE_SETTING(DioEventRecord, settings_.events.dioEventRecord)
#undef VTL_BYTE_SETTING

Result NetSourceFilter::SetInternalDecoder(int32_t on) {
    // The decoder object is in use while a stream runs.
    if (session_.loggedIn() || streamingThreadExists()) return E_FAIL;
    {
        std::lock_guard lock(stateMutex_);
        // Refused above while logged in or streaming. matchDecoder(true, ...) then makes a decoder
        // of the chosen kind at once, replacing one of the other kind.
        settings_.internalDecoder = on != 0;
    }
    matchDecoder(true, on != 0);
    return S_OK;
}

Result NetSourceFilter::GetInternalDecoder(uint8_t* on) {
    if (!on) return E_POINTER;
    *on = internalDecoder() ? 1 : 0;
    return S_OK;
}

Result NetSourceFilter::StartConnectionTest(com::MessageTarget* window) {
    // A running test is left alone and S_OK returned.
    if (test_.running()) return S_OK;
    ConnectionSettings settings;
    {
        std::lock_guard lock(stateMutex_);
        settings = settings_;
    }
    // The reference keeps the window target alive for the callback, which runs on the test's
    // thread.
    com::ComPtr<com::MessageTarget> target(window);
    test_.start(settings, [this, target](int32_t code) {
        if (code == notify::kTestLoggedIn) {
            // Read before taking stateMutex_. After a login the pacing follows the frame rate the
            // test learned.
            const uint32_t frameRate = streamState().frameRate;
            std::lock_guard lock(stateMutex_);
            pacing_ = computePacingTable(frameRate);
        }
        if (target) target->postMessage(notify::kConnectionTestMessage, code, 0);
    });
    return S_OK;
}

// ---- INetSourceAudio -------------------------------------------------------------------

Result NetSourceFilter::SetAudioCodec(int32_t index) {
    // Indexes 4 to 7 pass this check but have no codec and give E_NOTIMPL.
    if (index < 1 || index > 7) return E_INVALIDARG;
    const auto* codec = std::find_if(std::begin(kAudioCodecs), std::end(kAudioCodecs),
                                     [&](const CodecIndex& c) { return c.index == index; });
    if (codec == std::end(kAudioCodecs)) return E_NOTIMPL;
    const uint32_t tag = media::makeFourcc(codec->fourcc);
    StreamState state = streamState();
    // Keeps the current channels and bits and sends the rate in thousands: 8000 Hz becomes 8.
    return sendOrStore(netlib::commandAudioFormat(codec->fourcc, state.audioChannels,
                                                  state.audioBits, state.audioRate / 1000),
                       [&](StreamState& state) { state.audioCodec = tag; });
}

Result NetSourceFilter::GetAudioCodec(int32_t* index) {
    if (!index) return E_POINTER;
    const uint32_t codec = streamState().audioCodec;
    for (const CodecIndex& c : kAudioCodecs) {
        if (media::makeFourcc(c.fourcc) == codec) {
            *index = c.index;
            return S_OK;
        }
    }
    // An unknown codec leaves *index unset.
    return E_FAIL;
}

Result NetSourceFilter::GetAudioFormat(int32_t* channels, int32_t* rateHz, int32_t* bits) {
    // Null outputs give E_FAIL here, not E_POINTER.
    if (!channels || !rateHz || !bits) return E_FAIL;
    const StreamState state = streamState();
    *channels = state.audioChannels;
    *rateHz = static_cast<int32_t>(state.audioRate);
    *bits = state.audioBits;
    return S_OK;
}

Result NetSourceFilter::SetAudioFormat(int32_t channels, int32_t rateHz, int32_t bits) {
    if (channels != 1 && channels != 2) return E_INVALIDARG;
    if (session_.loggedIn()) {
        // Example: 44100 Hz gives 44. Only 8 to 48 is sent, and the stream state is not changed on
        // this path.
        const int32_t code = rateHz / 1000;
        if (code < 8 || code > 48) return E_INVALIDARG;
        const std::string tag = media::fourccText(streamState().audioCodec);
        return sendWhileLoggedIn(netlib::commandAudioFormat(tag, static_cast<uint32_t>(channels),
                                                            static_cast<uint32_t>(bits),
                                                            static_cast<uint32_t>(code)));
    }
    // While logged out the values are stored without rate or bit checks.
    state_.update([&](StreamState& state) {
        state.audioChannels = static_cast<uint8_t>(channels);
        state.audioRate = static_cast<uint32_t>(rateHz);
        state.audioBits = static_cast<uint8_t>(bits);
    });
    return S_OK;
}

// ---- INetSourceRecorder -----------------------------------------------------------------

Result NetSourceFilter::SetSaveIndex(int32_t on) {
    recorder_.setSaveIndex(on != 0);
    return S_OK;
}

Result NetSourceFilter::GetSaveIndex(int32_t* on) {
    if (!on) return E_POINTER;
    *on = recorder_.saveIndex() ? 1 : 0;
    return S_OK;
}

Result NetSourceFilter::SetCapture(int32_t on) {
    std::lock_guard lock(stateMutex_);
    // Only stored; a capture starts at the next Stopped to Paused step.
    settings_.capture = on != 0;
    return S_OK;
}

Result NetSourceFilter::GetCapture(int32_t* on) {
    if (!on) return E_POINTER;
    std::lock_guard lock(stateMutex_);
    *on = settings_.capture ? 1 : 0;
    return S_OK;
}

Result NetSourceFilter::SetRecordFile(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    const std::string bounded = common::boundedText(path, kMaxRecordPath);
    bool capture = false;
    {
        // No new capture starts while the recorder takes the new file.
        std::lock_guard lock(stateMutex_);
        // Capture is cleared while the recorder takes the file, then restored and ORed with any
        // SetCapture(true) made meanwhile. Example: a capture that was on stays on even if
        // SetCapture(false) came during the call.
        capture = std::exchange(settings_.capture, false);
    }
    const bool taken = recorder_.setRecordFile(bounded);
    {
        std::lock_guard lock(stateMutex_);
        settings_.capture = settings_.capture || capture;
    }
    return taken ? S_OK : E_FAIL;
}

Result NetSourceFilter::GetRecordFile(char* path, int32_t size) {
    if (!path || size <= 0) return E_POINTER;
    // The path is cut to 259 characters, then copied within the caller's size.
    common::copyBounded(recorder_.recordFile().string().substr(0, kMaxRecordPath), path, size);
    return S_OK;
}

Result NetSourceFilter::SetRecordAudio(int32_t on) {
    recorder_.setRecordAudio(on != 0);
    return S_OK;
}

Result NetSourceFilter::GetRecordAudio(int32_t* on) {
    if (!on) return E_POINTER;
    *on = recorder_.recordAudio() ? 1 : 0;
    return S_OK;
}

Result NetSourceFilter::StartRecording() {
    // A running recorder is left alone.
    if (recorder_.running()) return S_OK;
    EventRecordSettings events;
    {
        std::lock_guard lock(stateMutex_);
        events = settings_.events;
    }
    // The router is reset and configured before the recorder runs. The streaming thread attaches
    // it on its next step, once the recorder reports running.
    router_.reset();
    router_.configure(events);
    router_.setAudioAttached(recorder_.recordAudio());
    return recorder_.start() ? S_OK : E_FAIL;
}

Result NetSourceFilter::StopRecording() {
    {
        std::lock_guard lock(stateMutex_);
        // Cleared so the next pause does not start a recording again.
        settings_.capture = false;
    }
    recorder_.stop();
    router_.reset();
    return S_OK;
}

// ---- INetSourceScreen ---------------------------------------------------------------------

Result NetSourceFilter::SendScreenMode(int32_t mode, int32_t c1, int32_t c2, int32_t c3,
                                       int32_t c4) {
    // The mode and the four values are cut to bytes.
    return sendWhileLoggedIn(netlib::commandScreenMode(
        static_cast<uint8_t>(mode), {static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                                     static_cast<uint8_t>(c3), static_cast<uint8_t>(c4)}));
}

Result NetSourceFilter::SendViewWindow(uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                                       uint32_t v5, uint8_t b) {
    // Five 32-bit values at offsets 0, 4, 8, 12 and 16 and one byte at 20; the rest stays zero.
    std::array<uint8_t, netlib::kViewWindowSize> window{};
    const uint32_t values[5] = {v1, v2, v3, v4, v5};
    for (int i = 0; i < 5; ++i)
        netlib::put32(window.data() + 4 * i, values[i]);
    window[20] = b;
    return sendWhileLoggedIn(netlib::commandViewWindow(window));
}

// ---- INetSourceStatus ------------------------------------------------------------------------

Result NetSourceFilter::GetViewWindow(uint32_t* v1, uint32_t* v2, uint32_t* v3, uint32_t* v4,
                                      uint32_t* v5, uint8_t* b) {
    if (!v1 || !v2 || !v3 || !v4 || !v5 || !b) return E_INVALIDARG;
    // With no session the result is E_HANDLE; the values come from the stream state, in the layout
    // SendViewWindow builds.
    if (!session_.exists()) return E_HANDLE;
    const StreamState state = streamState();
    uint32_t* out[5] = {v1, v2, v3, v4, v5};
    for (int i = 0; i < 5; ++i)
        *out[i] = netlib::get32(state.viewWindow.data() + 4 * i);
    *b = state.viewWindow[20];
    return S_OK;
}

Result NetSourceFilter::GetModel(char* model, int32_t size) {
    if (!model || size < 5) return E_INVALIDARG;
    // Copies exactly 5 bytes; the caller's size must be at least 5.
    std::memcpy(model, streamState().model.data(), 5);
    return S_OK;
}

Result NetSourceFilter::GetVideoLoss(int32_t channel, uint8_t* loss) {
    if (channel < 1 || channel > 4 || !loss) return E_INVALIDARG;
    *loss = streamState().videoLoss[static_cast<size_t>(channel - 1)];
    return S_OK;
}

// ---- INetSourceSerial --------------------------------------------------------------------------

Result NetSourceFilter::SetSerialCallback(SerialCallback* callback) {
    // A null callback is refused, so this call cannot clear the callback.
    if (!callback) return E_INVALIDARG;
    std::lock_guard lock(stateMutex_);
    serial_ = callback;
    return S_OK;
}

Result NetSourceFilter::GetPages(std::vector<Guid>* pages) {
    if (!pages) return E_POINTER;
    *pages = {kNetSourcePropertyPageClsid};
    return S_OK;
}

}  // namespace vtl::netsource
