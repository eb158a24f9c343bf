#pragma once
// The node file "NodeInfo.mni" ("NodeInfo2.mni" for the second instance):
// the screen state, storage and serial settings, and one section
// "caminfo - cam N" per node, every value but a few texts a binary block.
// The file is written whole, through "<file>.tmp", and replaces the old one
// in one rename; camera passwords are stored protected with the user's key.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/node_list.h"
#include "platform/os/atomic_file.h"

namespace vtl::manager {

// The node file's settings besides the nodes.
struct NodeFileSettings {
    int64_t divideNum = 2;
    std::array<uint8_t, 16> screenArray{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::array<int32_t, 5> captionInfo{1, 1, 1, 1, 1};
    int32_t captionDisplay = 0;  // 0 = captions shown
    int32_t timerInterval = 0;
    int32_t storageLimit = 1;
    int32_t deleteUnit = 1;
    int32_t mute = 1;
    int32_t lockFullScreen = 0;
    std::string driveName = "C:\\";
    int32_t comOpen = 0;
    int32_t serialPort = 0;  // 0…10
    int32_t recordSwitch = 0;
};

struct NodeFileLoad {
    bool existed = false;
    int64_t version = 0;
    // An older file renamed aside (the manager then starts with no nodes).
    std::optional<std::filesystem::path> setAside;
    int setAsideError = 0;
    // Numbers of the nodes whose stored password could not be opened.
    std::vector<int> unreadablePasswords;
};

enum class SaveKind { Normal, Shutdown };

class NodeFile {
  public:
    static constexpr int kVersion = 2;
    static constexpr size_t kTextBlock = 255;
    static constexpr size_t kSealedPassword = 287;  // "VPW1", nonce, 255 bytes, tag
    // The rename of a save is tried again 51 times, 10 ms apart.
    static constexpr int kRenameRetries = 51;

    NodeFile(std::filesystem::path file, std::filesystem::path keyFile);

    const std::filesystem::path& path() const { return file_; }

    // Fills `settings` and `nodes` (which it clears first). Absent values keep
    // the defaults; an older file is renamed aside, never deleted. When it
    // cannot be renamed aside, saves are refused (EEXIST) until the next load,
    // so the operator's old cameras are never written over.
    NodeFileLoad load(NodeFileSettings& settings, NodeList& nodes);

    // Writes the whole file. At shutdown the record switch is stored as 0.
    // Returns 0 or an errno; on failure the old file stays in place.
    int save(NodeFileSettings& settings, const NodeList& nodes, std::string_view saveFolder,
             SaveKind kind = SaveKind::Normal) const;

    // Tests replace the rename step or shorten the retries.
    void setReplaceOptions(os::ReplaceOptions options) { replace_ = std::move(options); }

  private:
    std::filesystem::path file_;
    std::filesystem::path keyFile_;
    os::ReplaceOptions replace_;
    bool oldFileInTheWay_ = false;
};

// The three reservation indexes of "ZimoResrv.mni": 16 places each, 0xFF free.
struct ReservationIndexes {
    std::array<uint8_t, 16> preview;
    std::array<uint8_t, 16> r41c;
    std::array<uint8_t, 16> r22c;

    ReservationIndexes() { clear(); }
    void clear() {
        preview.fill(0xFF);
        r41c.fill(0xFF);
        r22c.fill(0xFF);
    }
    static ReservationIndexes load(const std::filesystem::path& file);
    // Replaces the whole file: "PREVIEW Reserve Index", "R22C Reserve Index",
    // "R41C Reserve Index", each with its "INDEX". Returns 0 or an errno.
    int save(const std::filesystem::path& file) const;
};

}  // namespace vtl::manager
