// Profile files are edited by hand and shared between programs.
#include "common/profile.h"

#include <array>
#include <string_view>

// Parses arbitrary text as a profile, then reads, edits, removes a section and reparses the
// written text, so every path must cope with any bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vtl::common::Profile profile = vtl::common::Profile::parse(text);
    std::array<uint8_t, 16> block{};
    profile.getBlock("screenarray", "array", block);
    profile.getInt("public", "dividenum", 2);
    // The keys are listed under one spelling of the section name and then read under a lowercase
    // spelling.
    for (const std::string& key : profile.keys("SERVER TYPE"))
        profile.getString("server type", key);
    profile.setString("public", "version", "2");
    profile.removeSection("caminfo - cam 1");
    vtl::common::Profile again = vtl::common::Profile::parse(profile.text());
    (void)again;
    return 0;
}
