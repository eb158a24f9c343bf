// The OrvSendAudioOCX module: one control class, found by the registry.

#include "platform/com/module.h"
#include "controls/sendaudio/sendaudio_control.h"

namespace vtl::sendaudio {
namespace {

// Containers look controls up by this category.
constexpr com::Guid kControlCategories[] = {"{40FC6ED4-2438-11CF-A3DB-080036F12502}"_guid};

constexpr com::ClassInfo kClasses[] = {
    com::classInfo<SendAudioControl>(kSendAudioCtrlClsid, kSendAudioProgId, 0, kControlCategories),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvSendAudioOCX ActiveX Control Module"},
    {"FileVersion", "1.0.0.1"},
    {"InternalName", "OrvSendAudioOCX"},
    {"OriginalFilename", "OrvSendAudioOCX.so"},
    {"ProductName", "OrvSendAudioOCX ActiveX Control Module"},
    {"ProductVersion", "1.0.0.1"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvSendAudioOCX", kVersion,
                                  std::size(kVersion),    nullptr,           0};

}  // namespace
}  // namespace vtl::sendaudio

VTL_MODULE(vtl::sendaudio::kModule, vtl::sendaudio::kClasses)
