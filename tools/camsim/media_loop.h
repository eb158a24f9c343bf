#pragma once
// Pre-encoded media that simulated devices replay: a loop of video frames
// encoded once per setting, and a tone in each audio codec. Replaying with
// fresh headers lets one process serve many cameras at little cost.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vtl::camsim {

struct VideoSettings {
    uint32_t codec = 0;  // "MP4S", "DX50", "H263", "MJPG", "MPG1", "MPG2" as a wire tag
    int width = 352;
    int height = 288;
    int fps = 25;
    int bitrateKbit = 1000;
    int frameMode = 2;  // 1 I only, 2 I and P, 3 I, P and B
    int gop = 25;
    int loopSeconds = 2;
    std::string name;  // burned into the picture

    std::string key() const;
};

struct LoopFrame {
    std::vector<uint8_t> data;
    char type = 'P';
};

struct VideoLoop {
    VideoSettings settings;
    std::vector<LoopFrame> frames;  // in decoding order; frame 0 is a key frame
};

struct AudioSettings {
    uint32_t codec = 0;  // "NPCM", "IPCM", "MPCM"
    int rateCode = 8;    // kHz code as the wire carries it
    int toneHz = 440;
};

struct AudioLoop {
    AudioSettings settings;
    uint8_t bitsPerSample = 16;
    int samplesPerBlock = 0;
    std::vector<std::vector<uint8_t>> blocks;  // one second of tone
};

std::shared_ptr<const VideoLoop> encodeVideoLoop(const VideoSettings& settings, std::string* error);
std::shared_ptr<const AudioLoop> encodeAudioLoop(const AudioSettings& settings, std::string* error);

// Loops already encoded, shared by every device with the same settings.
// Used only from one device kind's thread.
class MediaCache {
  public:
    std::shared_ptr<const VideoLoop> video(const VideoSettings& settings, std::string* error);
    std::shared_ptr<const AudioLoop> audio(const AudioSettings& settings, std::string* error);

  private:
    std::map<std::string, std::shared_ptr<const VideoLoop>> video_;
    std::map<std::string, std::shared_ptr<const AudioLoop>> audio_;
};

// Picture height for a width under the PAL standard the simulator uses.
int standardHeight(int width);

}  // namespace vtl::camsim
