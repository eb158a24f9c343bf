#pragma once
// The manager's settings file "Vantrel.ini", shared with the playback viewer:
// the manager reads it whole at start and writes single keys only, so the
// viewer's own section and anything else in the file stay as they are.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::common {
class Profile;
}

namespace vtl::manager {

// The files of one manager instance, all in the suite folder. The second
// instance (on a second display) keeps its own node and reservation files.
struct ManagerFiles {
    std::filesystem::path folder;
    int instance = 1;

    std::filesystem::path settings() const { return folder / "Vantrel.ini"; }
    std::filesystem::path nodeFile() const {
        return folder / (instance == 2 ? "NodeInfo2.mni" : "NodeInfo.mni");
    }
    std::filesystem::path reservations() const {
        return folder / (instance == 2 ? "ZimoResrv2.mni" : "ZimoResrv.mni");
    }
    std::filesystem::path language() const { return folder / "VantrelLanguage.ini"; }
    std::filesystem::path keyFile() const { return folder / "Vantrel.key"; }
};

// A named family of camera models.
struct ServerType {
    std::string name;
    std::vector<uint8_t> models;  // at most 100; 255 never appears (it ends a list)
};

class ServerTypeTable {
  public:
    static constexpr size_t kMaxEntries = 100;
    static constexpr size_t kMaxModels = 100;
    static constexpr uint8_t kEndOfList = 255;

    // "R41C Series" (0, 1, 2, 3, 5, 6) and "KL700 Series" (4, 7).
    static ServerTypeTable builtin();
    // Section "SERVER TYPE": keys "0", "1", … up to the first absent or empty
    // one, each "name|m,m,…". Without a key "0" the built-in table.
    static ServerTypeTable load(const common::Profile& settings);

    const std::vector<ServerType>& entries() const { return entries_; }
    // The first entry whose list holds `model`, or nullptr.
    const ServerType* find(int model) const;
    // Its name, or "NO SERVER TYPE".
    std::string nameOf(int model) const;

  private:
    std::vector<ServerType> entries_;
};

struct Settings {
    static constexpr size_t kWarningCount = 7;

    int64_t width = 1024;
    int64_t height = 768;
    std::string saveFolder = "c:\\save";
    int64_t monitor1 = 0;
    int64_t monitor2 = 0;  // 0 also when the value is empty (no second display)
    int64_t multiLang = 0;
    std::string recPeriod = "0530";
    int64_t recPeriodSeconds = 330;
    int64_t enableAudioConsole = 0;
    std::string aux1 = "AUX1";
    std::string aux2 = "AUX2";
    int64_t enableExternalDevice = 0;
    int64_t enableTimeSync = 0;
    int64_t timeSyncSeconds = 300;
    int64_t keyboardType = 1;
    int64_t notifySound = 0;
    std::array<std::string, kWarningCount> warnings = builtinWarnings();
    ServerTypeTable serverTypes = ServerTypeTable::builtin();

    static std::array<std::string, kWarningCount> builtinWarnings();
    static Settings load(const std::filesystem::path& file);
    static Settings fromProfile(const common::Profile& file);
};

// "MMSS" as seconds: MM·60 + SS of the leading decimal digits.
int64_t recPeriodToSeconds(std::string_view mmss);

// Single-key writes; each returns 0 or an errno.
int storeSaveFolder(const std::filesystem::path& settingsFile, std::string_view folder);
// The display of the first instance, and of a second one (0 = none, written empty).
int storeDisplays(const std::filesystem::path& settingsFile, int64_t monitor1, int64_t monitor2);

}  // namespace vtl::manager
