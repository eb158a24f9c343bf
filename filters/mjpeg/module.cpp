// The OrvMJPGBMP module: the motion-JPEG camera source filter.
#include "platform/com/module.h"
#include "filters/mjpeg/mjpeg_source_filter.h"
#include "platform/graph/categories.h"

namespace vtl::mjpeg {
namespace {

// The one category the filter is registered under.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// The module's class table: one entry creating the filter, with its class id, name, merit and
// categories.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<MjpegSourceFilter>(kMjpegSourceClsid, kMjpegSourceName, kMjpegSourceMerit,
                                      kCategories),
};

// Version strings the module reports, as name and value pairs.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Orv Filter"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvMJPGBMP"},
    {"OriginalFilename", "OrvMJPGBMP.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// Module description: ABI version, module name, the version table with its count, and an empty
// last table.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvMJPGBMP", kVersion,
                                  std::size(kVersion),    nullptr,      0};

}  // namespace
}  // namespace vtl::mjpeg

// Exports the module description and the class table.
VTL_MODULE(vtl::mjpeg::kModule, vtl::mjpeg::kClasses)
