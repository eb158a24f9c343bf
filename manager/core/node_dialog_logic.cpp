/*
 * Holds the node dialog's rules apart from its widgets: which address texts count as node
 * addresses, how discovery answers become rows of a de-duplicated search list, and how the dialog
 * state s_ follows the operator's choices. The Add constructor starts s_ from the device defaults,
 * while the Modify constructor copies a stored NodeRecord into s_ and keeps it as original_.
 * chooseRow, chooseServerType and setGuest adjust which controls are enabled, check() names the
 * first wrong field, and fill() writes s_ back into a record.
 */
#include "manager/core/node_dialog_logic.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/address_text.h"

namespace vtl::manager {
namespace {

// The guest account's user name and password; setGuest and the Modify constructor compare against
// it.
constexpr std::string_view kGuest = "guest";
constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxAddressText = 129;

// Models whose cameras have four channels, UDP and a choice of output.
bool isFourChannelModel(int model) {
    return model == 0 || model == 2 || model == 3 || model == 5;
}

// Only the length (1 to 253) and the characters (letters, digits, '-' and '.') are checked, so a
// text such as a..b passes.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > kMaxHostName) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

// Tests for fe80::/10: the first byte is 0xfe and the second byte's top two bits are 10, so fe80
// passes and fec0 (0xc0) does not.
bool isLinkLocal(const uint8_t* a) {
    return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

}  // namespace

std::string answerAddressText(const LumoRecord& answer) {
    const uint8_t* v4 = answer.ipv4Address;
    // An all-zero IPv4 address marks an answer that came over IPv6.
    if (v4[0] || v4[1] || v4[2] || v4[3]) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", v4[0], v4[1], v4[2], v4[3]);
        return text;
    }
    return common::ipv6AddressText(std::span<const uint8_t, 16>(answer.ipv6Address));
}

bool isNodeAddress(std::string_view address) {
    const std::string text(address);
    uint8_t bytes[16];
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return true;
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) return true;
    // A '%' zone suffix is accepted only after a link-local literal, with an interface name of 1
    // to IF_NAMESIZE-1 letters, digits, '-', '_' or '.': fe80::1%eth0 passes and 2001:db8::1%eth0
    // does not, and text with '%' never reaches the host-name test.
    const size_t percent = text.find('%');
    if (percent != std::string::npos) {
        const std::string literal = text.substr(0, percent);
        const std::string_view interface = std::string_view(text).substr(percent + 1);
        return ::inet_pton(AF_INET6, literal.c_str(), bytes) == 1 && isLinkLocal(bytes) &&
               !interface.empty() && interface.size() < IF_NAMESIZE &&
               std::all_of(interface.begin(), interface.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                          c == '.';
               });
    }
    // Text with ':' that is no IPv6 literal is no host name either.
    return isHostName(address);
}

// An answer is refused when the list is full, when it is a motion-JPEG camera while the audio
// console is enabled, or when its address is already listed; the result is true only when a row
// was appended.
bool SearchList::add(const LumoRecord& answer, bool enableAudioConsole) {
    if (rows_.size() >= kMaxRows) return false;
    if (enableAudioConsole && cameraKind(answer.model) == CameraKind::MotionJpeg) return false;
    SearchRow row;
    row.address = answerAddressText(answer).substr(0, kMaxAddressText);
    if (std::any_of(rows_.begin(), rows_.end(),
                    [&](const SearchRow& r) { return r.address == row.address; }))
        return false;
    row.audio = answer.audio != 0;
    row.name.assign(answer.name, strnlen(answer.name, sizeof answer.name));
    row.model = answer.model;
    const bool overIpv6 = !(answer.ipv4Address[0] || answer.ipv4Address[1] ||
                            answer.ipv4Address[2] || answer.ipv4Address[3]);
    // Only link-local IPv6 answers set a scope id; nodeAddressOf reads a scopeId of 0 as no zone.
    if (overIpv6 && isLinkLocal(answer.ipv6Address)) row.scopeId = answer.ipv6ScopeId;
    rows_.push_back(std::move(row));
    return true;
}

std::string nodeAddressOf(const SearchRow& row) {
    char name[IF_NAMESIZE];
    // With scope 3 naming eth0 this gives fe80::1%eth0; a scope of 0, or an index with no
    // interface, leaves the bare address.
    if (row.scopeId == 0 || !::if_indextoname(row.scopeId, name)) return row.address;
    return row.address + "%" + name;
}

common::DeviceDefaults nodeDialogDefaults() {
    return common::loadDeviceDefaults("NodeDialog", {"", std::string(kGuest), std::string(kGuest)});
}

// In Add mode no device is known yet, so the speaker and microphone boxes follow the audio
// hardware alone.
NodeDialogLogic::NodeDialogLogic(const Settings& settings, const common::DeviceDefaults& defaults,
                                 bool audioHardware)
    : settings_(settings), defaults_(defaults), audioHardware_(audioHardware), mode_(Mode::Add) {
    s_.user = defaults.user;
    s_.password = defaults.password;
    s_.micBoxEnabled = audioHardware_;
    s_.speakerBoxEnabled = audioHardware_;
}

NodeDialogLogic::NodeDialogLogic(const Settings& settings, const NodeRecord& node, int position,
                                 bool audioHardware, NodeAudioSwitch* audio)
    : settings_(settings),
      audioHardware_(audioHardware),
      mode_(Mode::Modify),
      position_(position),
      audio_(audio),
      original_(node) {
    s_.name = node.name.str();
    s_.address = node.address.str();
    s_.port = node.port;
    s_.user = node.user.str();
    s_.password = node.password.clear();
    s_.micPort = node.micPort;
    s_.speakerPort = node.speakerPort;
    // Stored protocol 2 (UDP) shows index 1, and every other value shows TCP; fill() writes
    // transport + 1 back, so a stored 0 is saved as 1.
    s_.transport = node.protocol == 2 ? 1 : 0;
    s_.output = node.outputForm == 2 ? 1 : 0;
    // A stored rate the list does not hold shows its first entry, 30.
    s_.frameRateIndex =
        node.frameRate >= 1 && node.frameRate <= kFrameRates ? kFrameRates - node.frameRate : 0;
    s_.internalCodec = node.internalCodec != 0;
    s_.enableSpeaker = node.speakerEnabled != 0;
    s_.enableMic = node.micEnabled != 0;
    s_.audioPresent = node.audioPresent != 0;
    s_.channels = node.channelCount;
    const auto& entries = settings.serverTypes.entries();
    const ServerType* type = settings.serverTypes.find(node.cameraModel);
    // The type's index comes from its position in entries; a model that no type lists leaves -1.
    s_.serverType = type ? static_cast<int>(type - entries.data()) : -1;
    s_.serverTypeLocked = true;
    s_.channelEnabled = false;
    s_.speakerBoxEnabled = audioHardware_ && s_.audioPresent;
    s_.micBoxEnabled = audioHardware_ && s_.audioPresent;
    const bool mpeg4 = node.kind() == CameraKind::Mpeg4;
    s_.internalCodecShown = mpeg4;
    s_.frameRateEnabled = !mpeg4;
    s_.micPortEnabled = !mpeg4;
    s_.udpEnabled = !mpeg4;
    s_.outputEnabled = !mpeg4;
    // A stored guest user disables the account and microphone boxes as setGuest(true) does, but
    // enableMic keeps its stored value.
    if (s_.user == kGuest) {
        s_.guest = true;
        s_.accountEnabled = false;
        s_.micBoxEnabled = false;
    }
}

void NodeDialogLogic::applyServerTypeFace(int model) {
    if (cameraKind(model) == CameraKind::Mpeg4) {
        s_.internalCodecShown = true;
        s_.frameRateEnabled = false;
        s_.micPort = s_.port;
        s_.micPortEnabled = false;
    } else {
        s_.micPortEnabled = true;
        s_.frameRateEnabled = true;
        s_.udpEnabled = true;
        s_.channelEnabled = true;
        s_.channels = 4;
        s_.internalCodecShown = false;
    }
}

void NodeDialogLogic::chooseServerType(int entry) {
    const auto& entries = settings_.serverTypes.entries();
    // The call is ignored once the type is locked, and for indexes outside entries; a type with no
    // models changes only the index.
    if (s_.serverTypeLocked || entry < 0 || size_t(entry) >= entries.size()) return;
    s_.serverType = entry;
    if (!entries[size_t(entry)].models.empty())
        applyServerTypeFace(entries[size_t(entry)].models[0]);
}

void NodeDialogLogic::chooseRow(std::optional<size_t> row) {
    if (mode_ != Mode::Add) return;
    // No row, or a row beyond the list, returns the dialog to a blank manual entry, with the type
    // locked only while the audio console is enabled.
    if (!row || *row >= list_.rows().size()) {
        s_.name.clear();
        s_.address.clear();
        s_.channels = 1;
        s_.guest = false;
        s_.user.clear();
        s_.password.clear();
        s_.accountEnabled = true;
        s_.serverTypeLocked = settings_.enableAudioConsole != 0;
        s_.udpEnabled = false;
        s_.outputEnabled = false;
        s_.internalCodecShown = true;
        s_.searchedModel.reset();
        return;
    }
    const SearchRow& r = list_.rows()[*row];
    // setGuest(false) clears the guest user and password, so a searched device never keeps the
    // guest account.
    if (s_.guest) setGuest(false);
    s_.address = nodeAddressOf(r);
    s_.name.clear();
    s_.searchedModel = r.model;
    const auto& entries = settings_.serverTypes.entries();
    // A model that no server type lists keeps the earlier type and face, but the type is still
    // locked.
    if (const ServerType* type = settings_.serverTypes.find(r.model)) {
        s_.serverType = static_cast<int>(type - entries.data());
        applyServerTypeFace(type->models.front());
    }
    s_.serverTypeLocked = true;
    // This runs after applyServerTypeFace, so models 0, 2, 3 and 5 end with four channels and
    // every other model with one.
    const bool four = isFourChannelModel(r.model);
    s_.channels = four ? 4 : 1;
    s_.channelEnabled = four;
    s_.udpEnabled = four;
    s_.outputEnabled = four;
    s_.audioPresent = r.audio;
    s_.speakerBoxEnabled = audioHardware_ && r.audio;
    s_.micBoxEnabled = audioHardware_ && r.audio;
}

void NodeDialogLogic::setGuest(bool on) {
    s_.guest = on;
    if (on) {
        s_.user = kGuest;
        s_.password = kGuest;
        s_.accountEnabled = false;
        s_.enableMic = false;
        s_.micBoxEnabled = false;
    } else {
        s_.user.clear();
        s_.password.clear();
        s_.accountEnabled = true;
        // The guest account cannot talk; any other may again where the device can.
        s_.micBoxEnabled = audioHardware_ && s_.audioPresent;
    }
}

void NodeDialogLogic::setEnableSpeaker(bool on) {
    const bool wasOn = s_.enableSpeaker;
    s_.enableSpeaker = on;
    // Work is done only when a Modify dialog with an audio switch turns the speaker from on to
    // off.
    if (mode_ != Mode::Modify || on || !wasOn || !audio_) return;
    const int channels = original_.usableChannels();
    // usableChannels() clamps the stored count to 0..4, so the index stays inside displayed;
    // channels are passed numbered from 1.
    for (int c = 0; c < channels; ++c) {
        if (original_.displayed[size_t(c)]) audio_->disableAudio(position_, c + 1);
    }
}

NodeCheck NodeDialogLogic::check() const {
    auto fail = [](const Text& text, NodeField focus) { return NodeCheck{false, text, focus}; };
    // The first failing field wins; the port must lie in 1..65535.
    if (s_.address.empty()) return fail(texts::kWriteAddress, NodeField::Address);
    if (!isNodeAddress(s_.address)) return fail(texts::kInvalidAddress, NodeField::Address);
    if (s_.port <= 0 || s_.port > 65535) return fail(texts::kWritePort, NodeField::Port);
    if (s_.user.empty()) return fail(texts::kWriteLogin, NodeField::User);
    if (s_.password.empty()) return fail(texts::kWritePassword, NodeField::Password);
    return {};
}

NodeRecord NodeDialogLogic::newRecord() const {
    NodeRecord record;
    record.user = defaults_.user;
    record.password.set(defaults_.password);
    return record;
}

void NodeDialogLogic::fill(NodeRecord& r) const {
    r.name = s_.name.empty() ? s_.address : s_.name;
    r.address = s_.address;
    r.port = s_.port;
    // Nodes added here have one channel; a changed node keeps its count.
    if (mode_ == Mode::Add) r.channelCount = 1;
    r.internalCodec = s_.internalCodec ? 1 : 0;
    if (mode_ == Mode::Add) {
        const auto& entries = settings_.serverTypes.entries();
        const ServerType* chosen = s_.serverType >= 0 && size_t(s_.serverType) < entries.size()
                                       ? &entries[size_t(s_.serverType)]
                                       : nullptr;
        // The searched model is kept when it maps to the chosen type. A searched model that no
        // type lists, with a type chosen, falls back to that type's first model. When neither is
        // found, both sides are null and the searched model is kept.
        if (s_.searchedModel && settings_.serverTypes.find(*s_.searchedModel) == chosen)
            r.cameraModel = *s_.searchedModel;
        else if (chosen && !chosen->models.empty())
            r.cameraModel = chosen->models.front();
    }
    // kind() reads the model set above, so output and frame rate are written only for motion-JPEG
    // cameras; frame index i stores kFrameRates - i, the inverse of the constructor's mapping.
    if (r.kind() == CameraKind::MotionJpeg) {
        r.outputForm = s_.output + 1;
        r.frameRate = kFrameRates - s_.frameRateIndex;
    }
    r.user = s_.user;
    // An unchanged password in Modify mode keeps its origin and any unreadable stored value.
    if (s_.password != r.password.clear() || mode_ == Mode::Add) r.password.set(s_.password);
    r.protocol = s_.transport + 1;
    r.micEnabled = s_.enableMic ? 1 : 0;
    r.speakerEnabled = s_.enableSpeaker ? 1 : 0;
    // A streamer carries its audio on the node's own port; a motion-JPEG
    // camera has a port for each direction.
    if (r.kind() == CameraKind::Mpeg4)
        r.setAudioPorts(s_.port, s_.port);
    else
        r.setAudioPorts(s_.micPort, s_.speakerPort);
    r.audioPresent = s_.audioPresent ? 1 : 0;
}

}  // namespace vtl::manager
