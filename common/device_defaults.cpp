/*
 * Builds the starting address, user and password of a camera connection from one section of the
 * suite's settings file, with each absent key falling back to the caller's factory value.
 */
#include "common/device_defaults.h"

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::common {

DeviceDefaults loadDeviceDefaults(std::string_view section, const DeviceDefaults& factory) {
    const Profile profile = Profile::load(os::suiteFolder() / "Vantrel.ini");
    DeviceDefaults d;
    d.address = profile.getString(section, "Address").value_or(factory.address);
    d.user = profile.getString(section, "User").value_or(factory.user);
    d.password = profile.getString(section, "Password").value_or(factory.password);
    return d;
}

}  // namespace vtl::common
