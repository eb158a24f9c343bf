#pragma once
// The address and account a new source starts with. They are the streamers'
// factory settings, kept in the suite's settings file (section
// "OrvNetSource": "Address", "User", "Password") so an installation can
// change them; nothing is built into the program.

#include <string>

namespace vtl::netsource {

struct SourceDefaults {
    std::string address;
    std::string user;
    std::string password;
};

// Reads "Vantrel.ini" in the suite folder; absent keys give the factory values.
SourceDefaults loadSourceDefaults();

}  // namespace vtl::netsource
