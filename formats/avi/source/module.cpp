// The VtlAviSource module: the AVI source the player builds its chain on.
#include "platform/com/module.h"
#include "formats/avi/source/avi_source.h"
#include "platform/graph/categories.h"

namespace vtl::avi {
namespace {

// The registration categories for the module's one class.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// The single class the module exports: the AVI source under its class id and name, with merit
// kMeritDoNotUse.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<AviSourceFilter>(kAviSourceClsid, kAviSourceName, graph::kMeritDoNotUse,
                                    kCategories),
};

// Version resource strings that the module reports for itself.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel AVI source"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlAviSource"},
    {"OriginalFilename", "VtlAviSource.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// The module descriptor with its ABI version, name and the version table with its size; the last
// two fields are null and zero.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlAviSource", kVersion,
                                  std::size(kVersion),    nullptr,        0};

}  // namespace
}  // namespace vtl::avi

// Exports the descriptor and the class table from the shared object.
VTL_MODULE(vtl::avi::kModule, vtl::avi::kClasses)
