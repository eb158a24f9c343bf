#pragma once
// One streaming connection of the MPEG-4 source: creates the session, turns
// each poll into frames for the decoder and the recorder, audio for the
// audio pin, and notifications for the graph. The streaming thread of the
// filter calls it; nothing here knows about pins or graphs.

#include <cstdint>
#include <span>

#include "filters/netsource/audio_queue.h"
#include "filters/netsource/event_router.h"
#include "filters/netsource/frame_pool.h"
#include "filters/netsource/session_holder.h"
#include "filters/netsource/stream_state.h"
#include "filters/netsource/video_decoder.h"

namespace vtl::netsource {

// Where the frames of one connection go; null members are not there.
struct StreamTargets {
    FramePool* pool = nullptr;
    VideoDecoderObject* decoder = nullptr;  // the video pin is connected
    EventRouter* router = nullptr;          // a recording runs
    bool recordAudio = false;               // ... and records audio
    AudioQueue* audioQueue = nullptr;       // the audio pin is connected
    int32_t recordFrameTypes = 3;
    bool recordFrameFilter = false;
};

// News from the stream, called on the streaming thread without locks held.
class SourceEvents {
  public:
    virtual ~SourceEvents() = default;
    virtual void notify(int32_t code, intptr_t p1, intptr_t p2) = 0;
    // A notification whose first parameter is data the entry keeps a copy of.
    virtual void notifyWithData(int32_t code, std::span<const uint8_t> data, intptr_t p2) = 0;
    virtual void serialData(uint32_t channel, uint32_t portKind, std::span<const uint8_t> data) = 0;
    virtual void frameRateChanged(uint32_t framesPerSecond) = 0;
};

class SourceStream {
  public:
    // Idle: the poll had nothing to report, so there is no reason to poll
    // again before the session has work (waitForWork).
    enum class Step { Continue, Idle, Ended };

    SourceStream(SessionHolder& session, SharedStreamState& state, SourceEvents& events);

    // Resets the per-connection state and creates the session with
    // `options` (video 1, audio 2). False when the session was refused.
    bool connect(const ConnectionSettings& settings, int options);
    // One poll and what follows from it. Ended after a failure (reported),
    // or on the poll after a size or audio-format change.
    Step step(const StreamTargets& targets);
    // Sleeps until the session has work, `wakeFd` is readable or `timeoutMs` pass.
    void waitForWork(int wakeFd, int timeoutMs);
    void disconnect();

  private:
    struct Pending;
    void onLoggedIn(Pending& out);
    void onVideo(int32_t result, const StreamTargets& targets, Pending& out);
    void onAudio(const StreamTargets& targets, Pending& out);
    void onControl(const NetSession& session);
    void deliverFrame(const NetSession& session, int32_t status, const StreamTargets& targets);

    SessionHolder& session_;
    SharedStreamState& state_;
    SourceEvents& events_;
    bool endOfStream_ = false;
};

}  // namespace vtl::netsource
