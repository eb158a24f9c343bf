// OrvNetSourcePage: the MPEG-4 source's settings page, a Qt module of its
// own so that the filter stays free of Qt.

#include "platform/com/module.h"
#include "filters/netsource/page/net_source_page.h"

namespace vtl::netsource {
namespace {

constexpr com::ClassInfo kClasses[] = {
    qt::pageInfo<NetSourcePage>(kNetSourcePropertyPageClsid, kNetSourcePropertyPageName),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "OrvNet Property Page"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "OrvNetSourcePage"},
    {"OriginalFilename", "OrvNetSourcePage.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{
    com::kModuleAbiVersion, "OrvNetSourcePage", kVersion, std::size(kVersion), nullptr, 0};

}  // namespace
}  // namespace vtl::netsource

VTL_MODULE(vtl::netsource::kModule, vtl::netsource::kClasses)
