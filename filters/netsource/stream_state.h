#pragma once
// What a source knows about its streamer: the connection settings the
// application gives it and the stream state the camera reports.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "filters/netsource/event_router.h"
#include "platform/media/fourcc.h"

namespace vtl::netsource {

// Read by the streaming thread when a connection starts.
struct ConnectionSettings {
    std::string host;
    uint16_t port = 1852;
    std::string alias;
    std::string user;
    std::string password;
    int32_t channel = 1;
    bool internalDecoder = true;
    int32_t recordFrameTypes = 3;  // 1 I frames, 2 I and P, 3 all
    bool recordFrameFilter = false;
    EventRecordSettings events;
    bool capture = false;
};

// Updated from the login answer and every frame; the getters return these.
struct StreamState {
    bool loggedIn = false;
    uint8_t channelsOnServer = 1;
    std::array<char, 5> model{};
    std::array<char, 33> cameraName{};
    uint32_t videoCodec = media::makeFourcc("DX50");
    uint8_t frameTypeMode = 3;
    uint16_t bitrate = 1000;
    uint16_t width = 720;
    uint16_t height = 480;
    uint32_t frameRate = 30;
    uint16_t outputBitCount = 12;
    uint32_t audioCodec = media::makeFourcc("MPCM");
    uint8_t audioChannels = 2;
    uint32_t audioRate = 11025;
    uint8_t audioBits = 4;
    uint32_t lastStatus = 0;
    // 1 until the first frame, so every channel's state is reported once.
    std::array<uint8_t, 4> videoLoss{1, 1, 1, 1};
    bool hasViewWindow = false;
    std::array<uint8_t, 21> viewWindow{};
};

// The stream state with its own lock: the streaming thread and the
// connection test write it, the application's thread and the pins read it.
class SharedStreamState {
  public:
    StreamState snapshot() const {
        std::lock_guard lock(mutex_);
        return state_;
    }
    // Runs `change(StreamState&)` under the lock and returns what it returns;
    // `change` only reads and writes the state (it calls nothing out).
    template <class Change>
    auto update(Change&& change) {
        std::lock_guard lock(mutex_);
        return change(state_);
    }

  private:
    // Guards state_; never held together with another lock.
    mutable std::mutex mutex_;
    StreamState state_;
};

}  // namespace vtl::netsource
