// The OrvSendAudio module: the camera audio send filter.
#include "filters/audio/send_filter.h"
#include "platform/com/module.h"
#include "platform/graph/categories.h"

namespace vtl::audio {
namespace {

// The one category the send filter is registered under; its class entry below takes this array.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// The filter's class id, registered name and merit all come from send_interfaces.h.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<SendAudioFilter>(kSendAudioClsid, kSendAudioName, kSendAudioMerit, kCategories),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvSendAudio Filter"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvSendAudio"},
    {"OriginalFilename", "OrvSendAudio.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// The version table is passed with its element count; VTL_MODULE exports this description together
// with the class table.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvSendAudio", kVersion,
                                  std::size(kVersion),    nullptr,        0};

}  // namespace
}  // namespace vtl::audio

VTL_MODULE(vtl::audio::kModule, vtl::audio::kClasses)
