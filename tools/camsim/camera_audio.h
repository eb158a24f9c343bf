#pragma once
// The audio service of a simulated motion-JPEG camera: two loopback ports
// standing for the microphone port and the speaker port, each serving both
// channel kinds over TCP and UDP. A kind-0 login opens a receive channel
// (the camera's sound, paced at one 32-byte block per 30 ms); a kind-1
// login opens a send channel (what the client sends is appended to a
// file, every keep-alive is acknowledged, a gap in the message sequence is
// noted). The script runs on both kinds from the start of the stream or the
// accepted send login. Runs on the cameras' PollLoop.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/camera_password.h"
#include "tools/camsim/poll_loop.h"

namespace vtl::camsim {

struct AudioEvent {
    enum class Kind {
        Refuse,         // reply 'B' and end the channel
        Full,           // reply 'A' and end the channel
        Silence,        // send nothing more
        Close,          // TCP: close the connection; UDP: forget the peer
        Volume,         // a volume report with `value`
        Jump,           // the next sequence number is `value` more than the last
        Back,           // the next sequence number is `value` less than the last
        LengthBeyond,   // a payload length beyond the datagram
        LengthOver,     // a payload length above 256 (and that many bytes)
        LengthPartial,  // a payload that is not a whole number of blocks
        Short,          // a datagram shorter than the header
        UnknownTag,     // a 32-byte message of another tag
    };
    int64_t atMs = 0;
    Kind kind = Kind::Silence;
    int value = 1;
};

enum class AudioContent { None, TrueSpeech, Pcm };

// How the send channel answers a login: by the account (Accept), 'A'
// (Full), an acknowledgement instead of an answer (Other), or not at all.
enum class SendLoginAnswer { Accept, Full, Other, Silent };

struct AudioConfig {
    AudioContent content = AudioContent::TrueSpeech;
    int blocks = 8;            // 32-byte blocks a message (PCM: always 256 bytes)
    std::string receivedFile;  // send channel: the audio blocks received
    SendLoginAnswer sendLogin = SendLoginAnswer::Accept;
    std::vector<AudioEvent> script;
};

// One option of the camera's audio keys; false with `error` when the key is
// an audio key with a bad value; `known` tells whether the key was one.
bool applyAudioOption(AudioConfig& config, std::string_view key, std::string_view value,
                      bool* known, std::string* error);

class CameraAudio final : public PollLoop::Device {
  public:
    struct Account {
        std::string user;
        std::string password;
        bool guest = true;
        std::string key;
    };
    CameraAudio(std::string name, AudioConfig config, Account account, EventsFile& events);
    ~CameraAudio() override;

    // Listens on both ports (TCP and UDP on each).
    bool listen(PollLoop& loop, const std::string& bind, std::string* error);
    uint16_t microphonePort() const { return ports_[0]; }
    uint16_t speakerPort() const { return ports_[1]; }
    const std::string& name() const { return name_; }

    std::unique_ptr<Connection> accepted() override;
    bool received(Connection& c) override;
    bool tick(Connection& c, int64_t nowUs) override;
    void closed(Connection&) override;
    void datagram(int fd, const uint8_t* data, size_t size, const Peer& from) override;
    int64_t tickDevice(int64_t nowUs) override;

  private:
    struct Client;
    struct TcpClient;
    struct UdpClient;

    // false: end the channel
    bool handleBlock(Client& c, const uint8_t* data, size_t size);
    bool handleLogin(Client& c, uint8_t kind, std::string_view user,
                     const std::array<uint8_t, 32>& password);
    bool tickClient(Client& c, int64_t nowUs);
    static int64_t dueOf(const Client& c, int64_t nowUs);
    bool runScript(Client& c, int64_t nowUs);
    void sendAudio(Client& c);
    void sendMalformed(Client& c, AudioEvent::Kind kind);
    void fillContent(uint8_t* out, size_t bytes, uint64_t& position);

    const std::string name_;
    const AudioConfig config_;
    const Account account_;
    const common::CameraCipher cipher_;
    EventsFile& events_;
    uint16_t ports_[2] = {0, 0};
    int udpFds_[2] = {-1, -1};
    std::vector<std::unique_ptr<UdpClient>> peers_;
    int receivedFd_ = -1;
};

}  // namespace vtl::camsim
