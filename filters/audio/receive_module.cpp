// The OrvRecvAudio module: the camera audio receive filter.
#include "filters/audio/receive_filter.h"
#include "platform/com/module.h"
#include "platform/graph/categories.h"

namespace vtl::audio {
namespace {

// The single category the filter class is registered under.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// The module's one class: the receive filter, listed with its class id, display name, merit and
// category.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<ReceiveAudioFilter>(kReceiveAudioClsid, kReceiveAudioName, kReceiveAudioMerit,
                                       kCategories),
};

// Version fields reported by the module. The count passed below is taken with std::size, so adding
// a field needs no other change.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvRecvAudio Filter"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvRecvAudio"},
    {"OriginalFilename", "OrvRecvAudio.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvRecvAudio", kVersion,
                                  std::size(kVersion),    nullptr,        0};

}  // namespace
}  // namespace vtl::audio

// Exports the module description together with its class table.
VTL_MODULE(vtl::audio::kModule, vtl::audio::kClasses)
