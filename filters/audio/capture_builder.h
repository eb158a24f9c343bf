#pragma once
// What the receive filter shares between its two pins, and how "Capture"
// builds its samples: the latest message in a one-entry slot, gaps in the
// sequence filled with the latest payload, samples stamped from the
// camera's clock.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

#include "filters/audio/receive_channel.h"

namespace vtl::audio {

// The newest message "Audio" received, for "Capture". One entry: a newer
// message replaces one not taken yet (the gap filling covers it).
class BlockSlot {
  public:
    void put(const ReceivedAudio& audio);
    // Waits for a new entry; nothing when `stop` fires first.
    std::optional<ReceivedAudio> take(std::stop_token stop);
    void clear();

  private:
    std::mutex lock_;  // the block lock
    std::condition_variable_any arrived_;
    // Guarded by lock_.
    ReceivedAudio latest_;
    bool fresh_ = false;
};

// One "Capture" sample as the builder fills it.
struct CaptureBuffer {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    bool stamped = false;
    int64_t start = 0, end = 0;            // 100-ns units
    int64_t mediaStart = 0, mediaEnd = 0;  // milliseconds
    bool discontinuity = false;
};

class CaptureBuilder {
  public:
    // `piece`: the type's fixed sample size; a sample goes out once it holds
    // `deliverAt` bytes or the next piece would not fit.
    void reset(size_t piece, size_t deliverAt);
    bool busy() const { return entry_.has_value(); }
    // Takes a new message (only while not busy()).
    void begin(const ReceivedAudio& audio);
    // Moves what it can of the current message into `sample`; true when the
    // sample is to be delivered (the rest of the message stays for the next
    // sample).
    bool fill(CaptureBuffer& sample);

  private:
    bool append(CaptureBuffer& sample, const uint8_t* bytes, size_t size);
    bool full(const CaptureBuffer& sample) const;
    void stamp(CaptureBuffer& sample);

    size_t piece_ = kTrueSpeechBlock;
    size_t deliverAt_ = 480;
    std::optional<ReceivedAudio> entry_;
    int64_t missing_ = 0;     // whole messages still to fill in before the entry
    size_t fillOffset_ = 0;   // into the current filled-in copy
    size_t entryOffset_ = 0;  // into the entry's own payload
    std::optional<uint32_t> last_;
    // Stamping.
    bool firstStamp_ = true;
    bool firstSample_ = true;
    int64_t previousMs_ = 0;
    int64_t runningMs_ = 0;
};

}  // namespace vtl::audio
