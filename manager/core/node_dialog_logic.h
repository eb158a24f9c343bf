#pragma once
// The node dialog without its widgets: the working values and the state of
// every control, the rules that change them (search row, server type, guest
// account, speaker), the search list and the OK checks with the record they
// fill. The Qt dialog only mirrors this state, so the rules are table-tested
// here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/device_defaults.h"
#include "discovery/lumom.h"
#include "manager/core/node.h"
#include "manager/core/settings.h"
#include "manager/core/texts.h"

namespace vtl::manager {

// The address of an answer as the list shows it: "a.b.c.d" when the IPv4
// address is set, else the IPv6 address in the suite's own text.
std::string answerAddressText(const LumoRecord& answer);

// A host name (letters, digits, '-' and '.', at most 253 characters) or an
// IPv4 or IPv6 literal; a link-local IPv6 literal may end in "%interface".
bool isNodeAddress(std::string_view address);

struct SearchRow {
    std::string address;  // answerAddressText
    bool audio = false;
    std::string name;  // hidden column
    int model = 0;
    uint32_t scopeId = 0;  // the interface a link-local IPv6 answer came over
};

class SearchList {
  public:
    static constexpr size_t kMaxRows = 50;

    // Lists the answer unless its address is listed already, the list is
    // full, or (with "EnableAudioConsole") it comes from a motion-JPEG camera.
    bool add(const LumoRecord& answer, bool enableAudioConsole);
    void clear() { rows_.clear(); }
    const std::vector<SearchRow>& rows() const { return rows_; }

  private:
    std::vector<SearchRow> rows_;
};

// The address a node made from `row` is reached at: a link-local IPv6 address
// gets the name of the interface its answer came over appended.
std::string nodeAddressOf(const SearchRow& row);

// Turns a node's audio off on every control showing one of its channels.
class NodeAudioSwitch {
  public:
    virtual ~NodeAudioSwitch() = default;
    // `position` is the node's list position, `channel` 1…4.
    virtual void disableAudio(int position, int channel) = 0;
};

enum class NodeField {
    None,
    Name,
    Address,
    Port,
    User,
    Password,
};

struct NodeCheck {
    bool ok = true;
    Text message{0, ""};
    NodeField focus = NodeField::None;
};

// Everything the dialog shows: values, then which controls are enabled,
// locked or shown.
struct NodeDialogState {
    std::string name;
    std::string address;
    int port = 1852;
    std::string user;
    std::string password;
    bool guest = false;
    int micPort = 1853;
    int speakerPort = 1854;
    int transport = 0;       // 0 TCP, 1 UDP
    int output = 0;          // 0 "MJPEG(Default)", 1 "RGB24"
    int frameRateIndex = 0;  // entry of "30" … "1": frame rate 30 - index
    bool internalCodec = true;
    bool enableSpeaker = false;
    bool enableMic = false;
    int serverType = 0;  // entry of the server-type table
    bool audioPresent = true;
    std::optional<int> searchedModel;
    int channels = 1;

    bool accountEnabled = true;  // user and password boxes
    bool micBoxEnabled = true;   // "Enable MIC."
    bool speakerBoxEnabled = true;
    bool serverTypeLocked = false;
    bool channelEnabled = false;
    bool udpEnabled = false;
    bool outputEnabled = false;
    bool frameRateEnabled = true;
    bool micPortEnabled = true;
    bool internalCodecShown = true;
};

inline constexpr int kFrameRates = 30;  // the list "30" … "1"

class NodeDialogLogic {
  public:
    enum class Mode { Add, Modify };

    // A new node: the account from `defaults` (section "NodeDialog").
    NodeDialogLogic(const Settings& settings, const common::DeviceDefaults& defaults,
                    bool audioHardware);
    // The node at `position`, for changing it; `audio` may be null.
    NodeDialogLogic(const Settings& settings, const NodeRecord& node, int position,
                    bool audioHardware, NodeAudioSwitch* audio);

    Mode mode() const { return mode_; }
    const NodeDialogState& state() const { return s_; }
    // Plain edits of values no rule depends on.
    NodeDialogState& values() { return s_; }
    SearchList& searchList() { return list_; }
    bool addAnswer(const LumoRecord& answer) {
        return list_.add(answer, settings_.enableAudioConsole != 0);
    }

    // A click on search row `row`, or on empty space (nullopt).
    void chooseRow(std::optional<size_t> row);
    void chooseServerType(int entry);
    void setGuest(bool on);
    // Unticking turns the node's audio off at once when changing a node.
    void setEnableSpeaker(bool on);

    // The OK checks in order; the first failing one.
    NodeCheck check() const;
    // After a passing check(): fills `record` (a new record from
    // newRecord(), or the node's own).
    void fill(NodeRecord& record) const;
    // A record with the node defaults and the configured account.
    NodeRecord newRecord() const;

  private:
    void applyServerTypeFace(int model);

    const Settings& settings_;
    common::DeviceDefaults defaults_;
    bool audioHardware_;
    Mode mode_;
    int position_ = -1;
    NodeAudioSwitch* audio_ = nullptr;
    NodeRecord original_;
    NodeDialogState s_;
    SearchList list_;
};

// The account a new node starts with: "Vantrel.ini" [NodeDialog] "User" and
// "Password", "guest"/"guest" when absent.
common::DeviceDefaults nodeDialogDefaults();

}  // namespace vtl::manager
