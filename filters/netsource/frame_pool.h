#pragma once
// Received video frames live in pooled, reference-counted buffers: the
// streaming thread copies each frame once out of the session's receive buffer
// and the decoder and recorder paths share it. After warm-up nothing is
// allocated per frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vtl::netsource {

// The 24 video-format bytes of the server information block as they were
// when a frame arrived: codec, frame-type mode, frame rate (u32), byte 35,
// bitrate (u32), width, height (u16), four status bytes, bytes 94 and 95.
struct VideoFormatBytes {
    std::array<uint8_t, 24> bytes{};

    uint32_t codec() const { return u32(0); }
    uint8_t frameTypeMode() const { return bytes[4]; }
    uint32_t frameRate() const { return u32(5); }
    uint32_t bitrate() const { return u32(10); }
    uint16_t width() const { return u16(14); }
    uint16_t height() const { return u16(16); }
    uint8_t status(int channel) const { return bytes[18 + channel]; }

  private:
    uint32_t u32(size_t at) const {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};

// The fields every frame carries from the wire to the pins and the recorder.
struct FrameHeader {
    VideoFormatBytes format;
    uint32_t tick = 0;  // milliseconds when stored (the decoder overwrites it with the decode time)
    uint32_t sequence = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    char frameType = 'P';   // 'I', 'P', 'B' or 'H'
    uint8_t eventByte = 0;  // 0xE0 motion, | 0x08 digital input
    bool isKeyFrame() const { return frameType == 'I' || frameType == 'H'; }
};

struct FrameBuffer {
    FrameHeader header;
    uint32_t length = 0;
    uint8_t* data() { return storage.data(); }
    const uint8_t* data() const { return storage.data(); }
    size_t capacity() const { return storage.size(); }

    // Owned by the pool.
    int sizeClass = 0;
    int references = 0;  // guarded by the pool's lock
    std::vector<uint8_t> storage;
};

class FramePool {
  public:
    static constexpr int kClasses = 6;
    static constexpr size_t kClassBytes[kClasses] = {8192, 16384, 32768, 65536, 131072, 262144};
    static constexpr int kBuffersPerClass = 60;
    // Room the bookkeeping takes in each class, which decides where a
    // payload size tips into the next class.
    static constexpr size_t kOverheadBytes = 1084;

    // The class for a payload of `payloadLength` bytes, or -1 when none fits.
    static int classFor(size_t payloadLength);

    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A buffer with one reference, or nullptr when the payload is too large or
    // its class has handed out all its buffers.
    FrameBuffer* get(size_t payloadLength);
    void addReference(FrameBuffer* frame);
    // Drops one reference; at zero the buffer goes back to its class.
    void release(FrameBuffer* frame);

    // Buffers of each class created so far (tests and diagnostics).
    int created(int sizeClass) const;

  private:
    struct SizeClass {
        std::vector<std::unique_ptr<FrameBuffer>> all;
        std::vector<FrameBuffer*> free;
    };

    // Guards classes_ and every buffer's reference count. Lock order: a queue
    // holding frames (compressed queue, event router) takes its own lock
    // first and this one inside it; nothing is locked while this one is held.
    mutable std::mutex mutex_;
    std::array<SizeClass, kClasses> classes_;
};

}  // namespace vtl::netsource
