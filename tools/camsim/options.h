#pragma once
// Pieces every device kind's "key=value" options share: numbers, lists,
// errors, "NAME,key=value,..." texts, config-file sections and the
// "SECONDS:EVENT[=VALUE[@CHANNEL]]" script items.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::camsim {

bool toInt(std::string_view text, int& out);
std::vector<std::string_view> split(std::string_view text, char separator);
// Sets `*error` and gives false.
bool bad(std::string* error, std::string message);

using ApplyOption =
    std::function<bool(std::string_view key, std::string_view value, std::string* error)>;
// "name,key=value,..." as given on the command line; the name goes in as "name".
bool parseOptionText(std::string_view text, const ApplyOption& apply, std::string* error);
// The names listed in `listKey` of section [camsim] of `path`, each with the
// keys of its own section; `add` is called once a device is complete.
bool loadDeviceSections(const std::string& path, std::string_view listKey,
                        const std::function<ApplyOption()>& begin, const std::function<void()>& add,
                        std::string* error);

struct ScriptItem {
    int64_t atMs = 0;
    std::string_view what;
    std::string_view value;
    int channel = 1;  // after '@', 1..4
};
// Splits "2:motion=1;3.5:serial=hello@2" into items (unsorted).
bool parseScriptItems(std::string_view text, std::vector<ScriptItem>& items, std::string* error);

}  // namespace vtl::camsim
