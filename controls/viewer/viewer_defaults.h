#pragma once
// The address and account a new view control starts with: the streamers'
// guest account on their usual address. Kept in the suite's settings file
// (section "OrvViewerCtrl": "Address", "User", "Password") so that an
// installation can change them; nothing is built into the program.

#include <cstdint>
#include <string>

namespace vtl::viewer {

constexpr int32_t kDefaultPort = 1852;

struct ViewerDefaults {
    std::string address;
    std::string user;
    std::string password;
};

// Reads "Vantrel.ini" in the suite folder; absent keys give the factory values.
ViewerDefaults loadViewerDefaults();

}  // namespace vtl::viewer
