#pragma once
// A node: one registered camera or video streamer, reached by address and
// port with a user and password, with up to four video channels.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::manager {

inline constexpr int kMaxChannels = 4;

// A stored text field: at most 254 bytes (the file keeps 255 with the
// terminator), cut at a character boundary when longer.
class FieldText {
  public:
    static constexpr size_t kMaxBytes = 254;

    FieldText() = default;
    FieldText(std::string_view text) { assign(text); }  // NOLINT: assigns like a string
    FieldText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    const std::string& str() const { return text_; }
    operator std::string_view() const { return text_; }  // NOLINT
    bool operator==(std::string_view other) const { return text_ == other; }

  private:
    void assign(std::string_view text);
    std::string text_;
};

// Which control family serves a camera model.
enum class CameraKind { MotionJpeg, Mpeg4 };
// Models 0, 1, 2, 3, 5 and 6 are motion-JPEG cameras; 4 and everything above
// 6 are MPEG-4 streamers.
CameraKind cameraKind(int model);

// The camera password as the node holds it. A stored value that could not be
// opened (the key was lost or changed) is kept exactly as read, so the next
// save writes it back instead of losing it; the node logs in with an empty
// password until the operator types a new one.
class CameraPassword {
  public:
    enum class Origin { Typed, StoredProtected, StoredClear, Unreadable };

    CameraPassword() = default;
    explicit CameraPassword(std::string_view clear) { set(clear); }

    void set(std::string_view clear) {
        clear_ = clear;
        sealed_.clear();
        origin_ = Origin::Typed;
    }
    void setFromFile(std::string_view clear, Origin origin) {
        clear_ = clear;
        sealed_.clear();
        origin_ = origin;
    }
    void keepUnreadable(std::vector<uint8_t> sealed) {
        clear_ = std::string_view{};
        sealed_ = std::move(sealed);
        origin_ = Origin::Unreadable;
    }

    // What the node logs in with.
    const std::string& clear() const { return clear_.str(); }
    Origin origin() const { return origin_; }
    const std::vector<uint8_t>& unreadableValue() const { return sealed_; }

  private:
    FieldText clear_;
    std::vector<uint8_t> sealed_;
    Origin origin_ = Origin::Typed;
};

// What the node file stores of a node.
struct NodeRecord {
    int32_t frameRate = 30;
    FieldText name{"default"};
    FieldText address{"default"};
    int32_t port = 0;
    int32_t channelCount = 0;
    FieldText user{"default"};
    CameraPassword password{"default"};
    int32_t micPort = 1853;
    int32_t speakerPort = 1854;
    int32_t internalCodec = 0;
    uint8_t treeExpanded = 0;
    std::array<uint8_t, 112> timeStart{};
    std::array<uint8_t, 112> timeFinish{};
    std::array<uint8_t, 112> timeNext{};
    std::array<uint8_t, 64> timeTrash{};
    std::array<uint8_t, 16> saveDrives{};  // 4 per channel, such as "D:\"
    std::array<int32_t, kMaxChannels> saveFps{30, 30, 30, 30};
    int32_t protocol = 0;  // 1 TCP, 2 UDP, 0 behaves as TCP
    std::array<int32_t, kMaxChannels> viewSlot{-1, -1, -1, -1};
    int32_t motion = 0;
    int32_t audioPresent = 0;
    int32_t digitalInput = 0;
    int32_t micEnabled = 0;
    int32_t speakerEnabled = 0;
    std::array<int32_t, kMaxChannels> displayed{};
    std::array<int32_t, kMaxChannels> recording{};
    uint8_t motionEventSeconds = 0;
    uint8_t inputEventSeconds = 0;
    int32_t outputForm = 0;  // 1 MJPEG, 2 RGB24, 0 unset
    int32_t cameraModel = 0;
    std::array<uint8_t, 28> nextDay{};
    std::array<uint8_t, 8> dayOfWeek{};
    std::array<uint8_t, kMaxChannels> reserved{};  // 1 = entered in a reservation index
    int32_t alarmModel = 2;
    int32_t recordModel = 0;

    CameraKind kind() const { return cameraKind(cameraModel); }
    void setAudioPorts(int32_t mic, int32_t speaker) {
        micPort = mic;
        speakerPort = speaker;
    }
    // The channel count as far as four per-channel fields can follow it.
    int usableChannels() const;
};

// What only the running manager knows of a node.
struct NodeRuntime {
    std::array<std::string, kMaxChannels> recordingNames;
    std::array<bool, kMaxChannels> motionEvent{};
    std::array<bool, kMaxChannels> inputEvent{};
    std::array<bool, kMaxChannels> connectionLost{};
    // Start of the current segment while a weekly schedule holds the channel.
    std::array<uint32_t, kMaxChannels> segmentStart{};
    std::array<int32_t, 6> inputState{};
    int32_t chosenInput = 1;
};

struct Node {
    NodeRecord record;
    NodeRuntime runtime;
};

}  // namespace vtl::manager
