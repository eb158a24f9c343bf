// The SDL audio module: the audio renderer and one capture filter per SDL
// capture device, kept apart so that nothing else loads SDL. The capture
// devices are asked for once, when the registry loads the module.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/module.h"
#include "platform/graph/categories.h"
#include "platform/graph/sdl/audio_capture.h"
#include "platform/graph/sdl/audio_renderer.h"
#include "platform/graph/sdl/sdl_audio.h"

namespace vtl::graph::sdl {
namespace {

// The class table points into these static arrays, so they must outlive it.
constexpr Guid kFilters[] = {kCategoryFilters};
constexpr Guid kAudioInputs[] = {kCategoryAudioInputDevices};
constexpr com::TypePair kPcm[] = {{major::kAudio, subtype::kPCM}};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel audio renderer and capture (SDL2)"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlSdlAudio"},
    {"OriginalFilename", "VtlSdlAudio.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// table entries keep c_str pointers into deviceNames, so deviceNames must not change once the
// table is built.
struct Classes {
    std::vector<std::string> deviceNames;
    std::vector<com::ClassInfo> table;
};

const Classes& classes();

// One creator per device index, because a CreateFunction gets only the interface id; Device
// chooses the name. Exceptions become result codes, so none leaves the creator.
template <int Device>
Result createCapture(const Guid& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    try {
        // The index stays in range, since only devices below deviceNames.size() get this creator
        // in the table.
        auto filter = com::makeObject<AudioCaptureFilter>(Device, classes().deviceNames[Device]);
        return filter->QueryInterface(iid, out);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (...) {
        return com::E_FAIL;
    }
}

// Expands 0 … kMaxCaptureDevices − 1 into an array of creator addresses at compile time.
template <int... Device>
constexpr std::array<com::CreateFunction, sizeof...(Device)> captureCreators(
    std::integer_sequence<int, Device...>) {
    return {&createCapture<Device>...};
}

constexpr auto kCaptureCreators =
    captureCreators(std::make_integer_sequence<int, kMaxCaptureDevices>());

const Classes& classes() {
    static const Classes built = [] {
        Classes c;
        c.table.push_back(com::classInfo<AudioRenderer>(
            kDSoundAudioRendererClsid, kDSoundAudioRendererName, kMeritNormal, kFilters, kPcm));
        c.deviceNames = captureDeviceNames();
        // Devices past kMaxCaptureDevices get no class, because no creator exists for them.
        if (c.deviceNames.size() > size_t(kMaxCaptureDevices))
            c.deviceNames.resize(kMaxCaptureDevices);
        for (size_t i = 0; i < c.deviceNames.size(); ++i) {
            com::ClassInfo info;
            info.clsid = audioCaptureClsid(int(i));
            info.name = c.deviceNames[i].c_str();
            info.merit = kMeritDoNotUse;
            info.categories = kAudioInputs;
            info.categoryCount = 1;
            info.create = kCaptureCreators[i];
            c.table.push_back(info);
        }
        return c;
    }();
    return built;
}

}  // namespace
}  // namespace vtl::graph::sdl

// The first call builds the class table, which asks SDL for capture devices. The table pointer
// comes from the static Classes, so it stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const vtl::com::ModuleInfo* vtlModuleInfo() {
    using namespace vtl::graph::sdl;
    static const vtl::com::ModuleInfo info{
        vtl::com::kModuleAbiVersion, "VtlSdlAudio",          kVersion,
        std::size(kVersion),         classes().table.data(), uint32_t(classes().table.size())};
    return &info;
}

extern "C" __attribute__((visibility("default"))) vtl::com::Result vtlGetClassObject(
    const vtl::com::Guid* clsid, const vtl::com::Guid* iid, void** out) {
    if (!clsid || !iid) return vtl::com::E_POINTER;
    // Finds the class id in the same table the module info lists.
    return vtl::com::getClassObject(vtl::graph::sdl::classes().table, *clsid, *iid, out);
}
