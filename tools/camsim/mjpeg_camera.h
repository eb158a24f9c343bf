#pragma once
// The simulated motion-JPEG cameras: the camera protocol over TCP and UDP on
// one shared port per camera, on a PollLoop whose one thread serves them
// all. JPEG frames come from loops encoded once per (size, quality,
// channel) and replayed with fresh media headers.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/log.h"
#include "tools/camsim/camera_audio.h"
#include "tools/camsim/device_registry.h"
#include "tools/camsim/media_loop.h"
#include "tools/camsim/poll_loop.h"

namespace vtl::camsim {

struct MjpegEvent {
    enum class Kind {
        Motion,          // events bit 7 (value 1 on, 0 off)
        Input,           // events bit 1
        NoSignal,        // status bit 7
        Size,            // resolution code `value`
        Quality,         // quality `value`
        Silence,         // send nothing more
        Drop,            // close the connection (forget the UDP peer)
        OtherChannel,    // one frame of another channel, at 640 x 480
        UnknownCode,     // one frame with resolution code 7
        FormB,           // one frame of form 'B'
        Garbage,         // bytes (a datagram) that are no message
        UnknownTag,      // a message with an unknown tag
        JpegTooLong,     // a JPEG header announcing more than the buffer holds
        PropShort,       // a PROP length below 6
        PropLong,        // a PROP length beyond the buffer
        Prop513,         // an index list of 513 controls
        Prop33Items,     // an info record of 33 items
        PropWideItem,    // an item with a 35-byte number
        ChunkBeyond,     // UDP: a chunk past its message's total
        ChunkDuplicate,  // UDP: a message with one chunk twice and one missing
        ChunkOverlap,    // UDP: a message whose chunks overlap and leave a hole
        ChunkTooLong,    // UDP: a chunk longer than its datagram
    };
    int64_t atMs = 0;
    Kind kind = Kind::Motion;
    int value = 1;
};

struct MjpegConfig {
    std::string name = "cam1";
    std::string bind = "127.0.0.1";
    uint16_t port = 0;
    std::string user = "admin";
    std::string password = "admin";
    std::string key = "quokkas";  // the password cipher's key text
    bool guest = true;            // the guest account may log in
    bool refuse = false;          // refuse every login
    int udpAnswerAfter = 0;       // UDP: ignore this many logins first (-1: never answer)
    std::string cameraName;       // default: the name
    std::string location = "Lab";
    bool propertyProtocol = true;  // the location comes as kind 4 (control properties)
    int resolutionCode = 1;
    int quality = 60;
    int loopFrames = 25;
    std::string eventsFile;
    std::vector<MjpegEvent> script;
    int model = 0;  // the camera model discovery answers name
    AudioConfig audio;  // discovery answers announce audio unless it is none
};

bool applyMjpegOption(MjpegConfig& config, std::string_view key, std::string_view value,
                      std::string* error);
bool parseMjpegOptions(std::string_view text, MjpegConfig& config, std::string* error);
bool loadMjpegFile(const std::string& path, std::vector<MjpegConfig>& cameras, std::string* error);
const char* mjpegOptionsHelp();

class MjpegCameras final : public DeviceKind {
  public:
    explicit MjpegCameras(std::vector<MjpegConfig> configs);
    ~MjpegCameras() override;

    bool start(std::string* error) override;
    void stop() override;
    std::vector<Endpoint> endpoints() const override;

  private:
    struct Camera;

    std::vector<std::unique_ptr<Camera>> cameras_;
    MediaCache cache_;
    PollLoop loop_;
    os::Log log_{"camsim"};
};

}  // namespace vtl::camsim
