// The VtlAviFilters module: the AVI multiplexer and the file writer.
#include "platform/com/module.h"
#include "formats/avi/graph/avi_mux.h"
#include "formats/avi/graph/file_writer.h"
#include "platform/graph/categories.h"

namespace vtl::avi {
namespace {

// Both classes are listed under this one category.
constexpr com::Guid kCategories[] = {graph::kCategoryFilters};

// Each class is registered with the same clsid and name constants its constructor passes to its
// base class.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<AviMux>(kAviMuxClsid, kAviMuxName, graph::kMeritDoNotUse, kCategories),
    com::classInfo<FileWriter>(kFileWriterClsid, kFileWriterName, graph::kMeritDoNotUse,
                               kCategories),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel AVI multiplexer and file writer"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlAviFilters"},
    {"OriginalFilename", "VtlAviFilters.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlAviFilters", kVersion,
                                  std::size(kVersion),    nullptr,         0};

}  // namespace
}  // namespace vtl::avi

// Exports the module description together with the class table through which both filters are
// created.
VTL_MODULE(vtl::avi::kModule, vtl::avi::kClasses)
