// The OrvOCX module: the receiver control and its property page, found by
// the registry. Loading it changes nothing anywhere else.

#include "platform/com/module.h"
#include "controls/receiver/receiver_control.h"
#include "controls/receiver/receiver_ids.h"

namespace vtl::receiver {
namespace {

// Containers look controls up by the first category.
constexpr com::Guid kControlCategories[] = {
    "{40FC6ED4-2438-11CF-A3DB-080036F12502}"_guid,
    kSafeForScripting,
    kSafeForInitializing,
};
constexpr com::Guid kPageCategories[] = {kSafeForScripting};

constexpr com::ClassInfo kClasses[] = {
    com::classInfo<ReceiverControl>(kReceiverClsid, kReceiverProgId, 0, kControlCategories),
    com::classInfo<ReceiverPropertyPage>(kReceiverPropertyPageClsid, kReceiverPropertyPageProgId, 0,
                                         kPageCategories),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},        {"FileDescription", "OrvOCX ActiveX Control Module"},
    {"FileVersion", "1.0.0.1"},        {"InternalName", "OrvOCX"},
    {"OriginalFilename", "OrvOCX.so"}, {"ProductName", "OrvOCX ActiveX Control Module"},
    {"ProductVersion", "1.0.0.1"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "OrvOCX", kVersion,
                                  std::size(kVersion),    nullptr,  0};

}  // namespace
}  // namespace vtl::receiver

VTL_MODULE(vtl::receiver::kModule, vtl::receiver::kClasses)
