// OrvRecvAudioPage: the audio receive filter's settings page, a Qt module of
// its own so that the filter stays free of Qt.

#include "platform/com/module.h"
#include "filters/audio/pages/receive_audio_page.h"

namespace vtl::audio {
namespace {

constexpr com::ClassInfo kClasses[] = {
    qt::pageInfo<ReceiveAudioPage>(kReceiveAudioPropertyPageClsid, kReceiveAudioPropertyPageName),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Receive Audio Property"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvRecvAudioPage"},
    {"OriginalFilename", "OrvRecvAudioPage.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{
    com::kModuleAbiVersion, "OrvRecvAudioPage", kVersion, std::size(kVersion), nullptr, 0};

}  // namespace
}  // namespace vtl::audio

VTL_MODULE(vtl::audio::kModule, vtl::audio::kClasses)
