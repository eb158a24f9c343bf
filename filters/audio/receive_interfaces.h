#pragma once
// The audio receive filter as its control and property page see it: class
// ids, pin names and `IAudioReceiveSettings`, whose methods keep their slot
// order after the three Unknown slots.

#include <cstdint>

#include "platform/com/unknown.h"

namespace vtl::audio {

using com::Guid;
using com::operator""_guid;
using com::Result;

constexpr Guid kReceiveAudioClsid = "{0D1B5A00-0000-4000-8000-000000000018}"_guid;
constexpr Guid kReceiveAudioPropertyPageClsid = "{0D1B5A00-0000-4000-8000-000000000019}"_guid;
constexpr const char* kReceiveAudioName = "OrvRecvAudio Filter";
constexpr const char* kReceiveAudioPropertyPageName = "Receive Audio Property";
constexpr uint32_t kReceiveAudioMerit = 0x200000;

constexpr const char* kAudioPinName = "Audio";
constexpr const char* kCapturePinName = "Capture";

class IAudioReceiveSettings : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-00000000001A}"_guid;
    // No host: fails; unchanged: succeeds; port 0: fails; otherwise closes
    // the channel and stores both.
    virtual Result SetAddress(const char* host, int32_t port) = 0;  // 3
    // `host` has room for `hostSize` bytes (256 holds every host).
    virtual Result GetAddress(char* host, int32_t hostSize, int32_t* port) = 0;  // 4
    virtual Result SetLogin(const char* user, const char* password) = 0;         // 5
    // The user, and "guest" or the 44-digit hexadecimal password form.
    virtual Result GetLogin(char* user, int32_t userSize, char* password,
                            int32_t passwordSize) = 0;      // 6
    virtual Result SetSocketType(int32_t type) = 0;         // 7: 1 TCP, 2 UDP
    virtual Result GetSocketType(int32_t* type) = 0;        // 8
    virtual Result SetAudioType(int32_t type) = 0;          // 9: 1 TrueSpeech, 2 "G.723"
    virtual Result GetAudioType(int32_t* type) = 0;         // 10
    virtual Result SetSamplingVolume(int16_t volume) = 0;   // 11
    virtual Result GetSamplingVolume(int16_t* volume) = 0;  // 12
    virtual Result SetText(const char* text) = 0;           // 13: does nothing
};

}  // namespace vtl::audio
