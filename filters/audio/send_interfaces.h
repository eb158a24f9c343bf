#pragma once
// The audio send filter as its control and property page see it: class
// ids, the registered name and `IAudioSendSettings`, whose methods keep
// their slot order after the three Unknown slots.

#include <cstdint>

#include "platform/com/unknown.h"

namespace vtl::audio {

using com::Guid;
using com::operator""_guid;
using com::Result;

constexpr Guid kSendAudioClsid = "{0D1B5A00-0000-4000-8000-00000000001B}"_guid;
constexpr Guid kSendAudioPropertyPageClsid = "{0D1B5A00-0000-4000-8000-00000000001C}"_guid;
constexpr const char* kSendAudioName = "OrvSendAudio Filter";
constexpr const char* kSendAudioPropertyPageName = "Send Audio Property";
constexpr uint32_t kSendAudioMerit = 0x200000;

class IAudioSendSettings : public com::Unknown {
  public:
    static constexpr Guid kIid = "{0D1B5A00-0000-4000-8000-00000000001D}"_guid;
    // Both given and different: closes an open channel and stores them for
    // the next run. Always succeeds.
    virtual Result SetAddress(const char* host, int32_t port) = 0;  // 3
    // `host` has room for `hostSize` bytes (256 holds every host).
    virtual Result GetAddress(char* host, int32_t hostSize, int32_t* port) = 0;  // 4
    virtual Result SetLogin(const char* user, const char* password) = 0;         // 5
    // The user, and the guest's stored text or the 44-digit hexadecimal form.
    virtual Result GetLogin(char* user, int32_t userSize, char* password,
                            int32_t passwordSize) = 0;  // 6
    virtual Result StartSending() = 0;                  // 7
    // Blocks are still taken from the ring and dropped.
    virtual Result StopSending() = 0;                    // 8
    virtual Result SetServerVolume(int16_t volume) = 0;  // 9
    virtual Result RequestStatus() = 0;                  // 10
};

}  // namespace vtl::audio
