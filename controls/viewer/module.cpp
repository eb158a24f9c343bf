// The OrvViewerCtrl module: one control class, found by the registry.

#include "platform/com/module.h"
#include "controls/viewer/viewer_control.h"
#include "controls/viewer/viewer_ids.h"

namespace vtl::viewer {
namespace {

// Containers look controls up by this category.
constexpr com::Guid kControlCategories[] = {"{40FC6ED4-2438-11CF-A3DB-080036F12502}"_guid};

constexpr com::ClassInfo kClasses[] = {
    com::classInfo<ViewerControl>(kViewerCtrlClsid, kViewerProgId, 0, kControlCategories),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvViewerCtrl ActiveX Control Module"},
    {"FileVersion", "1.0.0.1"},
    {"InternalName", "OrvViewerCtrl"},
    {"OriginalFilename", "OrvViewerCtrl.so"},
    {"ProductName", "OrvViewerCtrl ActiveX Control Module"},
    {"ProductVersion", "1.0.0.1"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvViewerCtrl", kVersion,
                                  std::size(kVersion),    nullptr,         0};

}  // namespace
}  // namespace vtl::viewer

VTL_MODULE(vtl::viewer::kModule, vtl::viewer::kClasses)
