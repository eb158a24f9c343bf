/*
 * Parses the option syntax shared by the simulated devices: command-line texts of the form
 * "NAME,key=value,...", config-file sections listed under [camsim], and semicolon-separated script
 * items. Every key/value pair goes to a caller-supplied ApplyOption callback, which does the
 * validating. Failures come back through bad, which fills the error text only when a pointer is
 * given. Because split drops empty pieces, doubled separators and trailing separators are ignored.
 */
#include "tools/camsim/options.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "common/profile.h"

namespace vtl::camsim {

// Succeeds only if every character is consumed, so an empty text fails. For "12x", from_chars
// still stores 12 in out, but the call returns false.
bool toInt(std::string_view text, int& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Empty pieces are skipped: "a,,b," gives "a" and "b". The loop runs while start <= size so the
// piece after the last separator is kept. For "a,b": end 1 pushes "a" and start becomes 2; then
// npos clamps to 3, "b" is pushed, and start 4 ends the loop.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool bad(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The first piece is always taken as the name, even if it holds '='. Later pieces split at their
// first '=', so a value may itself contain '='.
bool parseOptionText(std::string_view text, const ApplyOption& apply, std::string* error) {
    const auto parts = split(text, ',');
    if (parts.empty()) return bad(error, "a device needs a name");
    if (!apply("name", parts[0], error)) return false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t equals = parts[i].find('=');
        if (equals == std::string_view::npos) return bad(error, "expected key=value");
        if (!apply(parts[i].substr(0, equals), parts[i].substr(equals + 1), error)) return false;
    }
    return true;
}

bool loadDeviceSections(const std::string& path, std::string_view listKey,
                        const std::function<ApplyOption()>& begin, const std::function<void()>& add,
                        std::string* error) {
    // A missing file is an error, while a file without the list key simply contributes no devices.
    if (!std::filesystem::exists(path)) return bad(error, "no config file " + path);
    const common::Profile profile = common::Profile::load(path);
    const auto list = profile.getString("camsim", listKey);
    if (!list) return true;
    for (std::string_view name : split(*list, ',')) {
        // Each listed name gets a fresh applier from begin. Its name is applied first, and a
        // "name" key inside the section is skipped so it cannot rename the device.
        const ApplyOption apply = begin();
        if (!apply("name", name, error)) return false;
        for (const std::string& key : profile.keys(name)) {
            if (key == "name") continue;
            if (!apply(key, *profile.getString(name, key), error)) {
                // Prefixes the applier's message with the file and section, as in "cams.ini
                // [cam2]: ...".
                if (error) *error = path + " [" + std::string(name) + "]: " + *error;
                return false;
            }
        }
        add();
    }
    return true;
}

// The returned views point into text, so text must outlive items. The time must be a whole,
// non-negative number and is truncated to milliseconds: "3.5" gives 3500 ms, and "0.0019" gives 1
// ms.
bool parseScriptItems(std::string_view text, std::vector<ScriptItem>& items, std::string* error) {
    for (std::string_view item : split(text, ';')) {
        const size_t colon = item.find(':');
        if (colon == std::string_view::npos) return bad(error, "script items are SECONDS:EVENT");
        ScriptItem out;
        const std::string seconds(item.substr(0, colon));
        char* end = nullptr;
        const double at = std::strtod(seconds.c_str(), &end);
        if (end == seconds.c_str() || *end || at < 0)
            return bad(error, "bad script time " + seconds);
        out.atMs = int64_t(at * 1000);
        out.what = item.substr(colon + 1);
        if (const size_t equals = out.what.find('='); equals != std::string_view::npos) {
            out.value = out.what.substr(equals + 1);
            out.what = out.what.substr(0, equals);
        }
        // "motion=1@3": on, channel 3
        std::string_view channel;
        // '@' is looked for only in the value, so without '=' the channel stays at its default of
        // 1.
        if (const size_t at = out.value.find('@'); at != std::string_view::npos) {
            channel = out.value.substr(at + 1);
            out.value = out.value.substr(0, at);
        }
        // An empty channel after '@' also keeps the default of 1.
        if (!channel.empty() &&
            (!toInt(channel, out.channel) || out.channel < 1 || out.channel > 4)) {
            return bad(error, "script channel must be 1..4");
        }
        items.push_back(out);
    }
    return true;
}

}  // namespace vtl::camsim
