/*
 * Loads the starting address, user and password for a new source from the suite's settings file.
 * Each key that is absent falls back to its built-in factory value.
 */
#include "filters/netsource/source_defaults.h"

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::netsource {
namespace {

constexpr const char* kSection = "OrvNetSource";
constexpr const char* kFactoryAddress = "192.168.1.88";
constexpr const char* kFactoryUser = "root";
constexpr const char* kFactoryPassword = "qzvb";

}  // namespace

// Each key falls back on its own, so a file holding only an address still yields the factory user
// and password.
SourceDefaults loadSourceDefaults() {
    const common::Profile profile = common::Profile::load(os::suiteFolder() / "Vantrel.ini");
    SourceDefaults d;
    d.address = profile.getString(kSection, "Address").value_or(kFactoryAddress);
    d.user = profile.getString(kSection, "User").value_or(kFactoryUser);
    d.password = profile.getString(kSection, "Password").value_or(kFactoryPassword);
    return d;
}

}  // namespace vtl::netsource
