#pragma once
// The address and account a new camera connection starts with. They are the
// devices' factory settings, kept in the suite's settings file so that an
// installation can change them: section per component, keys "Address",
// "User", "Password". Nothing of the kind is built into the programs beyond
// the fallback each caller names.

#include <string>
#include <string_view>

namespace vtl::common {

struct DeviceDefaults {
    std::string address;
    std::string user;
    std::string password;
};

// Reads `section` of "Vantrel.ini" in the suite folder; absent keys give
// the values of `factory`.
DeviceDefaults loadDeviceDefaults(std::string_view section, const DeviceDefaults& factory);

}  // namespace vtl::common
