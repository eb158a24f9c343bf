/*
 * Reads the manager's settings profile into a Settings value, using defaults for missing keys and
 * cutting texts to length limits. It builds the server-type table from the profile or falls back
 * to a built-in one, and writes the save folder and display handles back. Settings::load goes
 * through fromProfile, which ends by loading the server types from the same profile.
 */
#include "manager/core/settings.h"

#include "common/profile.h"
#include "manager/core/text_utf8.h"
#include "manager/core/texts.h"

namespace vtl::manager {
namespace {

constexpr size_t kLongText = 254;
constexpr size_t kAuxText = 63;
constexpr size_t kRecPeriodText = 5;

// The fallback is returned uncut when the key is absent; a present value, even an empty one, is
// cut to maxBytes.
std::string textOr(const common::Profile& file, std::string_view section, std::string_view key,
                   std::string_view fallback, size_t maxBytes) {
    auto value = file.getString(section, key);
    if (!value) return std::string(fallback);
    return cutAtCharacter(*value, maxBytes);
}

}  // namespace

ServerTypeTable ServerTypeTable::builtin() {
    ServerTypeTable table;
    table.entries_ = {{"R41C Series", {0, 1, 2, 3, 5, 6}}, {"KL700 Series", {4, 7}}};
    return table;
}

ServerTypeTable ServerTypeTable::load(const common::Profile& settings) {
    std::vector<std::string> values;
    // Keys "0", "1", … are read until one is missing or empty, up to kMaxEntries; if none are
    // found, the built-in table is used.
    for (size_t k = 0; k < kMaxEntries; ++k) {
        auto value = settings.getString("SERVER TYPE", std::to_string(k));
        if (!value || value->empty()) break;
        values.push_back(std::move(*value));
    }
    if (values.empty()) return builtin();

    ServerTypeTable table;
    table.entries_.resize(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        const std::string_view value = values[k];
        const size_t bar = value.find('|');
        // An entry without a name ends the table: it and the rest stay empty.
        if (bar == std::string_view::npos) break;
        ServerType& entry = table.entries_[k];
        entry.name = cutAtCharacter(value.substr(0, bar), kLongText);
        std::string_view list = value.substr(bar + 1);
        // Models are comma separated: empty items are skipped, at most kMaxModels are kept, and
        // kEndOfList stops the list. For example, "Cam|3,,7" gives models 3 and 7.
        while (!list.empty() && entry.models.size() < kMaxModels) {
            const size_t comma = list.find(',');
            const std::string_view item = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            if (item.empty()) continue;
            const auto model = static_cast<uint8_t>(common::parseLeadingInt(item));
            if (model == kEndOfList) break;
            entry.models.push_back(model);
        }
    }
    return table;
}

// When several entries list the same model, the first one wins.
const ServerType* ServerTypeTable::find(int model) const {
    for (const ServerType& entry : entries_)
        for (uint8_t m : entry.models)
            if (m == model) return &entry;
    return nullptr;
}

// A model that no entry lists gets kNoServerType.
std::string ServerTypeTable::nameOf(int model) const {
    const ServerType* entry = find(model);
    return entry ? entry->name : std::string(kNoServerType);
}

std::array<std::string, Settings::kWarningCount> Settings::builtinWarnings() {
    return {"Warning : Disk Storage is full.!! Automatically Terminated",
            "Warning : Log In Failed, insert ID, Password.!!",
            "Warning : Disconnected Server!!",
            "Warning : Disconnected Server!!",
            "Warning : Disconnected Server!!",
            "Warning : Check out the audio module of this Camera.!!",
            "Warning : A lot of People Connected ..."};
}

// Reads mmss as one number: "0130" gives 130, and 1 × 60 + 30 = 90 seconds.
int64_t recPeriodToSeconds(std::string_view mmss) {
    const int64_t value = common::parseLeadingInt(mmss);
    return value / 100 * 60 + value % 100;
}

Settings Settings::load(const std::filesystem::path& file) {
    return fromProfile(common::Profile::load(file));
}

Settings Settings::fromProfile(const common::Profile& file) {
    Settings s;
    s.width = file.getInt("skinsize", "width", s.width);
    s.height = file.getInt("skinsize", "height", s.height);
    s.saveFolder = textOr(file, "SAVE_FOLDER", "SAVE_FOLDER", s.saveFolder, kLongText);
    // An empty stored folder falls back to the default, just as a missing key does.
    if (s.saveFolder.empty()) s.saveFolder = Settings{}.saveFolder;
    s.monitor1 = file.getInt("MONITOR1", "HANDLE", 0);
    s.monitor2 = file.getInt("MONITOR2", "HANDLE", 0);
    s.multiLang = file.getInt("EnableMultiLang", "MultiLang", 0);
    s.recPeriod = textOr(file, "AudioConsole", "REC_Period", s.recPeriod, kRecPeriodText);
    s.recPeriodSeconds = recPeriodToSeconds(s.recPeriod);
    s.enableAudioConsole = file.getInt("AudioConsole", "EnableAudioConsole", 0);
    s.aux1 = textOr(file, "AudioConsole", "AUX1", s.aux1, kAuxText);
    s.aux2 = textOr(file, "AudioConsole", "AUX2", s.aux2, kAuxText);
    s.enableExternalDevice = file.getInt("ExternalDevice", "EnableExternalDevicel", 0);
    s.enableTimeSync = file.getInt("TimeSync", "Enable_TS", 0);
    // The interval is read only when time sync is on, and a stored 0 becomes 300 seconds.
    if (s.enableTimeSync != 0) {
        s.timeSyncSeconds = file.getInt("TimeSync", "Sec", 300);
        if (s.timeSyncSeconds == 0) s.timeSyncSeconds = 300;
    }
    s.keyboardType = file.getInt("EXTERNALKEYBOARD", "KEYBOARDTYPE", 1);
    s.notifySound = file.getInt("NOTIFY", "D_SOUND", 0);
    if (s.multiLang != 0) {
        // Slots 6 and 7 take their texts from "ErrorNo7" and "ErrorNo6".
        static constexpr std::array<const char*, kWarningCount> kKeys{
            "ErrorNo1", "ErrorNo2", "ErrorNo3", "ErrorNo4", "ErrorNo5", "ErrorNo7", "ErrorNo6"};
        for (size_t slot = 0; slot < kWarningCount; ++slot) {
            auto value = file.getString("ErrMsg", kKeys[slot]);
            // A text is taken only when it is present, non-empty and valid UTF-8; otherwise the
            // slot keeps its default.
            if (value && !value->empty() && isValidUtf8(*value))
                s.warnings[slot] = cutAtCharacter(*value, kLongText);
        }
    }
    s.serverTypes = ServerTypeTable::load(file);
    return s;
}

// Cuts the folder to the same limit used on reading and returns writeProfileString's result.
int storeSaveFolder(const std::filesystem::path& settingsFile, std::string_view folder) {
    return common::writeProfileString(settingsFile, "SAVE_FOLDER", "SAVE_FOLDER",
                                      cutAtCharacter(folder, kLongText));
}

int storeDisplays(const std::filesystem::path& settingsFile, int64_t monitor1, int64_t monitor2) {
    return common::updateProfile(settingsFile, [&](common::Profile& p) {
        p.setInt("MONITOR1", "HANDLE", monitor1);
        // Without a second monitor (handle 0), its key is stored as an empty string rather than 0.
        if (monitor2 == 0)
            p.setString("MONITOR2", "HANDLE", "");
        else
            p.setInt("MONITOR2", "HANDLE", monitor2);
    });
}

}  // namespace vtl::manager
