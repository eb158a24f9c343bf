// A module as a filter library would write it, loaded by registry_test from
// its own folder (not the build's module folder, so no program lists it).
#include "platform/com/module.h"
#include "platform/com/tests/greeter.h"

using vtl::com::operator""_guid;

namespace {

class GreeterObject final : public vtl::com::ComObject<vtl::com::test::Greeter> {
  public:
    int answer() override { return 42; }
};

constexpr vtl::com::Guid kCategory[] = {"{6B2C0001-0000-4000-8000-0000000000C0}"_guid};
constexpr vtl::com::VersionField kVersion[] = {{"FileVersion", "1.2.3.4"},
                                               {"FileDescription", "registry test module"}};
constexpr vtl::com::ClassInfo kClasses[] = {
    vtl::com::classInfo<GreeterObject>("{6B2C0001-0000-4000-8000-0000000000B1}"_guid,
                                       "Test Greeter", 0x600000, kCategory),
    vtl::com::classInfo<GreeterObject>("{6B2C0001-0000-4000-8000-0000000000B2}"_guid,
                                       "Test Greeter Low", 0x100000, kCategory),
};
constexpr vtl::com::ModuleInfo kModule{
    vtl::com::kModuleAbiVersion, "VtlComTestModule", kVersion, 2, nullptr, 0};

}  // namespace

VTL_MODULE(kModule, kClasses)
