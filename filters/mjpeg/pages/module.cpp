// OrvMJPGBMPPages: the motion-JPEG source's settings pages, a Qt module of
// its own so that the filter stays free of Qt.

#include "platform/com/module.h"
#include "filters/mjpeg/pages/mjpeg_pages.h"

namespace vtl::mjpeg {
namespace {

// Class table: each entry pairs a page type with its class id and a name equal to the title its
// constructor gives, so the registry and the tab agree.
constexpr com::ClassInfo kClasses[] = {
    qt::pageInfo<CameraIpPage>(kCameraIpPage, "Camera IP Property"),
    qt::pageInfo<CameraControlPage>(kCameraControlPage, "Camera Control Property"),
    qt::pageInfo<VideoControlPage>(kVideoControlPage, "Video Control Property"),
    qt::pageInfo<EffectControlPage>(kEffectControlPage, "Effect Control Property"),
    qt::pageInfo<CaptionPage>(kCaptionPage, "Caption Property"),
    qt::pageInfo<OutputPinPage>(kOutputPinPage, "Output Pin Property"),
    qt::pageInfo<CaptureControlPage>(kCaptureControlPage, "Capture Control Property"),
};

// Version strings reported for the module.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Orv Filter Property Pages"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvMJPGBMPPages"},
    {"OriginalFilename", "OrvMJPGBMPPages.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// Module descriptor: the ABI version, the module name, and the version fields with their count;
// the trailing pair is a null pointer and zero.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvMJPGBMPPages", kVersion,
                                  std::size(kVersion),    nullptr,           0};

}  // namespace
}  // namespace vtl::mjpeg

// Exports the descriptor together with the class table.
VTL_MODULE(vtl::mjpeg::kModule, vtl::mjpeg::kClasses)
