/*
 * Reads the starting address, user and password from section "OrvViewerCtrl" of Vantrel.ini in the
 * suite folder.
 */
#include "controls/viewer/viewer_defaults.h"

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::viewer {
namespace {

constexpr const char* kSection = "OrvViewerCtrl";
constexpr const char* kFactoryAddress = "192.168.1.11";
constexpr const char* kFactoryUser = "guest";
constexpr const char* kFactoryPassword = "guest";

}  // namespace

ViewerDefaults loadViewerDefaults() {
    const common::Profile profile = common::Profile::load(os::suiteFolder() / "Vantrel.ini");
    ViewerDefaults d;
    // Each key falls back to its own factory value, so a file that gives only Address still keeps
    // the factory user and password.
    d.address = profile.getString(kSection, "Address").value_or(kFactoryAddress);
    d.user = profile.getString(kSection, "User").value_or(kFactoryUser);
    d.password = profile.getString(kSection, "Password").value_or(kFactoryPassword);
    return d;
}

}  // namespace vtl::viewer
