// The OrvNetSource module: the MPEG-4 network source filter.
#include "platform/com/module.h"
#include "filters/netsource/net_source_filter.h"
#include "platform/graph/categories.h"

namespace vtl::netsource {
namespace {

// The filter is registered under the graph's filter category only.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// Ties NetSourceFilter's class id, display name and merit to that category; the module exposes
// this one class.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<NetSourceFilter>(kNetSourceClsid, kNetSourceName, kNetSourceMerit, kCategories),
};

// Version strings reported for the module, by field name.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvNet Source Filter"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvNetSource"},
    {"OriginalFilename", "OrvNetSource.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// Module record: the ABI version, the module name and the version table with its count.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvNetSource", kVersion,
                                  std::size(kVersion),    nullptr,        0};

}  // namespace
}  // namespace vtl::netsource

// Exports the module record and class table to the module loader.
VTL_MODULE(vtl::netsource::kModule, vtl::netsource::kClasses)
