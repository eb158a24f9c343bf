// The Qt renderers module: the one stock component that links Qt.
#include "platform/com/module.h"
#include "platform/graph/categories.h"
#include "platform/graph/qt/video_renderer.h"

namespace vtl::qt::renderers {
namespace {

using com::TypePair;
namespace major = graph::major;
namespace subtype = graph::subtype;

// The category list given to the renderer's class entry.
constexpr com::Guid kFilters[] = {graph::kCategoryFilters};
// The input types passed with the renderer's class entry: video in each of eight picture subtypes,
// I420 among them.
constexpr TypePair kPictures[] = {
    {major::kVideo, subtype::kRGB32},  {major::kVideo, subtype::kRGB24},
    {major::kVideo, subtype::kRGB565}, {major::kVideo, subtype::kRGB555},
    {major::kVideo, subtype::kYV12},   {major::kVideo, subtype::kI420},
    {major::kVideo, subtype::kYUY2},   {major::kVideo, subtype::kUYVY},
};

// The module exposes one class, the Qt VideoRenderer, under the legacy video renderer class ID and
// name with normal merit.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<VideoRenderer>(graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName,
                                  graph::kMeritNormal, kFilters, kPictures),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel video renderer (Qt)"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlQtRenderers"},
    {"OriginalFilename", "VtlQtRenderers.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// std::size keeps the entry count in step with kVersion when entries are added or removed.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlQtRenderers", kVersion,
                                  std::size(kVersion),    nullptr,          0};

}  // namespace
}  // namespace vtl::qt::renderers

VTL_MODULE(vtl::qt::renderers::kModule, vtl::qt::renderers::kClasses)
