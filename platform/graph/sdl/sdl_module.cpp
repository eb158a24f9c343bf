// The SDL audio module: the audio renderer, kept apart so that nothing else
// loads SDL.
#include "platform/com/module.h"
#include "platform/graph/categories.h"
#include "platform/graph/sdl/audio_renderer.h"

namespace vtl::graph::sdl {
namespace {

constexpr Guid kFilters[] = {kCategoryFilters};
constexpr com::TypePair kPcm[] = {{major::kAudio, subtype::kPCM}};

constexpr com::ClassInfo kClasses[] = {
    com::classInfo<AudioRenderer>(kDSoundAudioRendererClsid, kDSoundAudioRendererName, kMeritNormal,
                                  kFilters, kPcm),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel audio renderer (SDL2)"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlSdlAudio"},
    {"OriginalFilename", "VtlSdlAudio.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlSdlAudio", kVersion,
                                  std::size(kVersion),    nullptr,       0};

}  // namespace
}  // namespace vtl::graph::sdl

VTL_MODULE(vtl::graph::sdl::kModule, vtl::graph::sdl::kClasses)
