/*
 * Reads and writes the node file as sections of keys: "public" and "screenarray" for the settings,
 * then one "caminfo - cam N" section per node, N counting from 1. Numbers are stored as blocks of
 * little-endian 32-bit values and texts as zero-padded 255-byte blocks. KeyWriter and KeyReader
 * offer the same calls, so the shared templates headKeys, tailKeys and scheduleKeys make load and
 * save walk the keys in one order. Passwords go through readPassword and writePassword, which open
 * the user's key only when first needed. A load that cannot rename an older file aside makes every
 * later save return EEXIST until a load clears that flag.
 */
#include "manager/core/node_file.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "common/profile.h"
#include "manager/core/text_utf8.h"
#include "platform/os/data_protection.h"
#include "platform/os/file_safety.h"
#include "platform/os/log.h"

namespace vtl::manager {
namespace fs = std::filesystem;
namespace {

// The length passed to cutAtCharacter for the drive name read back from the file.
constexpr size_t kLongText = 254;
// setAside tries the plain name and then ".2" up to ".100"; after that it gives up with EEXIST.
constexpr int kMaxSetAsideNames = 100;
const os::Log kLog("Vantrel");

// Number 3 gives "caminfo - cam 3"; callers pass position + 1, so the first node lives in section
// 1.
std::string sectionOf(int number) {
    return "caminfo - cam " + std::to_string(number);
}

// Little-endian whatever the host order: 0x01020304 becomes 04 03 02 01. The value goes through
// uint32_t, so -1 becomes FF FF FF FF.
void putInt32(uint8_t* out, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Builds the value in uint32_t so no shift reaches the sign bit; the final cast turns FF FF FF FF
// back into -1.
int32_t getInt32(const uint8_t* in) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// A text field as stored: the text, then zero bytes up to the block size.
std::array<uint8_t, NodeFile::kTextBlock> textBlock(std::string_view text) {
    std::array<uint8_t, NodeFile::kTextBlock> block{};
    // At most 254 bytes are copied, so the last byte stays zero and textOfBlock always finds an
    // end; a 300-byte text keeps its first 254 bytes.
    const size_t n = std::min(text.size(), block.size() - 1);
    std::copy_n(text.begin(), n, block.begin());
    return block;
}

// Everything up to the first zero byte, or the whole block when it has none; a zero inside a text
// ends it early.
std::string textOfBlock(std::span<const uint8_t> block) {
    const auto end = std::find(block.begin(), block.end(), uint8_t{0});
    return std::string(block.begin(), end);
}

// Writes the camera keys of a record, in file order.
class KeyWriter {
  public:
    KeyWriter(common::Profile& file, std::string section)
        : file_(file), section_(std::move(section)) {}

    // Every text key is written as exactly kTextBlock bytes, whatever the text's length.
    void text(const char* key, const FieldText& value) {
        file_.setBlock(section_, key, textBlock(value));
    }
    // N values become 4 × N bytes, each value little-endian in its own four-byte slot.
    template <size_t N>
    void ints(const char* key, const std::array<int32_t, N>& values) {
        std::array<uint8_t, 4 * N> bytes{};
        for (size_t i = 0; i < N; ++i)
            putInt32(bytes.data() + 4 * i, values[i]);
        file_.setBlock(section_, key, bytes);
    }
    // A single number is a one-element array, so it is stored as four bytes.
    void int32(const char* key, int32_t value) { ints<1>(key, {value}); }
    void bytes(const char* key, std::span<const uint8_t> value) {
        file_.setBlock(section_, key, value);
    }
    void byte(const char* key, uint8_t value) { bytes(key, std::span<const uint8_t>(&value, 1)); }

  private:
    common::Profile& file_;
    std::string section_;
};

// Reads them back: a key that does not read leaves the value as it was.
class KeyReader {
  public:
    KeyReader(const common::Profile& file, std::string section)
        : file_(file), section_(std::move(section)) {}

    bool text(const char* key, FieldText& value) {
        std::array<uint8_t, NodeFile::kTextBlock> block{};
        if (!file_.getBlock(section_, key, block)) return false;
        value = textOfBlock(block);
        return true;
    }
    template <size_t N>
    bool ints(const char* key, std::array<int32_t, N>& values) {
        std::array<uint8_t, 4 * N> bytes{};
        if (!file_.getBlock(section_, key, bytes)) return false;
        for (size_t i = 0; i < N; ++i)
            values[i] = getInt32(bytes.data() + 4 * i);
        return true;
    }
    // Returns false only when the block does not read, which lets a caller put in its own default,
    // as load does for "InternalCodec".
    bool int32(const char* key, int32_t& value) {
        std::array<int32_t, 1> one{value};
        if (!ints(key, one)) return false;
        value = one[0];
        return true;
    }
    bool bytes(const char* key, std::span<uint8_t> value) {
        return file_.getBlock(section_, key, value);
    }
    bool byte(const char* key, uint8_t& value) { return bytes(key, std::span<uint8_t>(&value, 1)); }

  private:
    const common::Profile& file_;
    std::string section_;
};

// The camera keys in file order, before and after the password.
template <class Keys, class Record>
void headKeys(Keys& k, Record& r) {
    // Record is deduced as const NodeRecord when saving and NodeRecord when loading; the call
    // order here fixes the key order, and callers place "Password" between headKeys and tailKeys.
    k.text("Alias", r.name);
    k.text("Address", r.address);
    k.int32("Port", r.port);
    k.int32("Channel", r.channelCount);
    k.text("id", r.user);
}

template <class Keys, class Record>
void tailKeys(Keys& k, Record& r) {
    // "InternalCodec" is handled by the caller: it has its own default.
    k.int32("Output", r.outputForm);
    k.int32("Protocol", r.protocol);
    k.ints("OCXIndex", r.viewSlot);
    k.int32("Fps", r.frameRate);
    k.int32("DIO", r.digitalInput);
    k.int32("Motion", r.motion);
    k.ints("SaveActive", r.recording);
    k.ints("DisplayActive", r.displayed);
    k.bytes("SaveDrv", r.saveDrives);
    k.ints("SaveFps", r.saveFps);
    k.int32("Enable Mic", r.micEnabled);
    k.int32("Enable Speaker", r.speakerEnabled);
}

template <class Keys, class Record>
void scheduleKeys(Keys& k, Record& r) {
    // These keys follow the mic and speaker ports, which callers handle themselves because on
    // loading both ports go through setAudioPorts.
    k.int32("Enable Audio", r.audioPresent);
    k.byte("Node Expand", r.treeExpanded);
    k.bytes("TimeStart", r.timeStart);
    k.bytes("TimeFinish", r.timeFinish);
    k.bytes("TimeNext", r.timeNext);
    k.bytes("TimeTrash", r.timeTrash);
    k.bytes("ReserveSaveActive", r.reserved);
    k.bytes("DayofWeek", r.dayOfWeek);
    k.bytes("NextDay", r.nextDay);
    k.int32("CameraModel", r.cameraModel);
    k.byte("DIOEventSec", r.inputEventSeconds);
    k.byte("MotionEventSec", r.motionEventSeconds);
    k.int32("AlarmModel", r.alarmModel);
    k.int32("RecordModel", r.recordModel);
}

// Opens the user's key once, when the first password needs it.
class KeyOnDemand {
  public:
    // Holds a reference to the path, so the path must outlive this object; load and save pass
    // their member keyFile_.
    KeyOnDemand(const fs::path& file, os::DataProtection::Creation creation)
        : file_(file), creation_(creation) {}
    // The first call opens the key and later calls return the same object, ready or not. A missing
    // key file is silent; any other unusable state logs one warning.
    const os::DataProtection& get() {
        if (!opened_) {
            key_ = os::DataProtection::open(file_, creation_);
            opened_ = true;
            if (!key_.ready() && key_.state() != os::DataProtection::KeyState::Missing)
                kLog.warn(
                    "the key file %s is not used: it must be a regular file of this user "
                    "that nobody else may read",
                    file_.c_str());
        }
        return key_;
    }

  private:
    const fs::path& file_;
    os::DataProtection::Creation creation_;
    os::DataProtection key_;
    bool opened_ = false;
};

// An absent "Password" leaves the password as it was. A value that decodes into a sealed-size
// block and looks protected is opened with the key; anything else is decoded as a clear 255-byte
// block.
void readPassword(const common::Profile& file, const std::string& section, int number,
                  KeyOnDemand& key, CameraPassword& password, NodeFileLoad& report) {
    const auto value = file.getString(section, "Password");
    if (!value) return;
    std::array<uint8_t, NodeFile::kSealedPassword> sealed{};
    if (common::decodeBlock(*value, sealed) && os::DataProtection::looksProtected(sealed)) {
        if (auto clear = key.get().unprotect(sealed)) {
            password.setFromFile(textOfBlock(*clear), CameraPassword::Origin::StoredProtected);
            OPENSSL_cleanse(clear->data(), clear->size());
        } else {
            // The sealed bytes are kept so writePassword can store them back unchanged, and the
            // node's number goes into the load report.
            password.keepUnreadable(std::vector<uint8_t>(sealed.begin(), sealed.end()));
            report.unreadablePasswords.push_back(number);
            kLog.warn(
                "node %d: the stored password cannot be opened with this user's key; "
                "it is kept as stored and the node logs in without one",
                number);
        }
        return;
    }
    std::array<uint8_t, NodeFile::kTextBlock> clear{};
    if (common::decodeBlock(*value, clear))
        password.setFromFile(textOfBlock(clear), CameraPassword::Origin::StoredClear);
    // Wipes the clear copy even when decoding failed and nothing was taken from it.
    OPENSSL_cleanse(clear.data(), clear.size());
}

void writePassword(common::Profile& file, const std::string& section, int number, KeyOnDemand& key,
                   const CameraPassword& password) {
    // A password this user's key could not open is written back byte for byte, never sealed again.
    if (password.origin() == CameraPassword::Origin::Unreadable) {
        file.setBlock(section, "Password", password.unreadableValue());
        return;
    }
    auto clear = textBlock(password.clear());
    // Sealing the full zero-padded block means every sealed value has the same size, whatever the
    // password's length.
    const auto sealed = key.get().protect(clear);
    if (sealed) {
        file.setBlock(section, "Password", *sealed);
    } else if (password.origin() == CameraPassword::Origin::StoredClear) {
        // Without a usable key an old clear value stays exactly as it was.
        file.setBlock(section, "Password", clear);
    } else {
        kLog.warn("node %d: the password is not stored: there is no usable key file", number);
    }
    OPENSSL_cleanse(clear.data(), clear.size());
}

// Renames an older node file to "<file>.old-v<version>", adding ".2", ".3"…
// when that name is taken; never replaces anything.
int setAside(const fs::path& file, int64_t version, fs::path& to) {
    // Version 1 of "NodeInfo.mni" goes first to "NodeInfo.mni.old-v1", then to
    // "NodeInfo.mni.old-v1.2" when that is taken.
    const std::string base = file.string() + ".old-v" + std::to_string(version);
    for (int n = 1; n <= kMaxSetAsideNames; ++n) {
        to = n == 1 ? fs::path(base) : fs::path(base + "." + std::to_string(n));
        const int err = os::renameNoReplace(file, to);
        // EEXIST means that name is taken, so the next one is tried; 0 or any other errno returns
        // at once.
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

// load has reset `s` to its defaults first, so every key that does not read keeps its default.
void readSettings(const common::Profile& file, NodeFileSettings& s) {
    s.divideNum = file.getInt("public", "dividenum", s.divideNum);
    file.getBlock("screenarray", "array", s.screenArray);
    KeyReader k(file, "public");
    k.ints("captioninfo", s.captionInfo);
    k.int32("captiondisplay", s.captionDisplay);
    k.int32("TimerInterval", s.timerInterval);
    k.int32("storage limit", s.storageLimit);
    k.int32("Delete unit", s.deleteUnit);
    k.int32("mute", s.mute);
    k.int32("Lock Full Screen", s.lockFullScreen);
    if (auto drive = file.getString("public", "Drive Name"))
        s.driveName = cutAtCharacter(*drive, kLongText);
    k.int32("Com open", s.comOpen);
    k.int32("Serail Port", s.serialPort);
    // A stored port outside 0…10 falls back to 0: 12 reads as 0.
    if (s.serialPort < 0 || s.serialPort > 10) s.serialPort = 0;
    k.int32("Record Switch", s.recordSwitch);
}

void writeSettings(common::Profile& file, const NodeFileSettings& s, std::string_view saveFolder) {
    // The version goes in as text so load's getInt reads it back; it is always the current
    // kVersion.
    file.setString("public", "version", std::to_string(NodeFile::kVersion));
    file.setInt("public", "dividenum", s.divideNum);
    file.setBlock("screenarray", "array", s.screenArray);
    KeyWriter k(file, "public");
    k.ints("captioninfo", s.captionInfo);
    k.int32("captiondisplay", s.captionDisplay);
    k.int32("TimerInterval", s.timerInterval);
    k.int32("storage limit", s.storageLimit);
    k.int32("Delete unit", s.deleteUnit);
    k.int32("mute", s.mute);
    k.int32("Lock Full Screen", s.lockFullScreen);
    file.setString("public", "Drive Name", s.driveName);
    k.int32("Com open", s.comOpen);
    k.int32("Serail Port", s.serialPort);
    k.int32("Record Switch", s.recordSwitch);
    file.setString("SAVE_FOLDER", "SAVE_FOLDER", saveFolder);
}

}  // namespace

NodeFile::NodeFile(fs::path file, fs::path keyFile)
    : file_(std::move(file)), keyFile_(std::move(keyFile)) {
    // Tests may swap these options out through setReplaceOptions.
    replace_.renameRetries = kRenameRetries;
}

NodeFileLoad NodeFile::load(NodeFileSettings& settings, NodeList& nodes) {
    // Cleared first, so a later successful load allows saving again.
    oldFileInTheWay_ = false;
    NodeFileLoad report;
    nodes.clear();
    settings = NodeFileSettings{};
    std::error_code ec;
    // An error while checking counts as no file: the report says so and the lists stay empty.
    report.existed = fs::exists(file_, ec);
    if (!report.existed) return report;

    const common::Profile file = common::Profile::load(file_);
    // A file without a version reads as 0, so it counts as older and is renamed aside.
    report.version = file.getInt("public", "version", 0);
    if (report.version < kVersion) {
        fs::path to;
        report.setAsideError = setAside(file_, report.version, to);
        oldFileInTheWay_ = report.setAsideError != 0;
        if (report.setAsideError == 0) {
            report.setAside = to;
            kLog.warn("the node file of version %lld was renamed to %s; starting with no nodes",
                      static_cast<long long>(report.version), to.c_str());
        } else {
            kLog.error(
                "the node file of version %lld could not be renamed aside (errno %d); "
                "starting with no nodes",
                static_cast<long long>(report.version), report.setAsideError);
        }
        return report;
    }

    readSettings(file, settings);
    // Loading never creates a key file; protected passwords stay unreadable without one.
    KeyOnDemand key(keyFile_, os::DataProtection::Creation::UseExisting);
    // At most kMaxNodes sections are read; a file with more keeps the rest unread.
    for (int number = 1; number <= NodeList::kMaxNodes; ++number) {
        const std::string section = sectionOf(number);
        auto node = std::make_unique<Node>();
        NodeRecord& r = node->record;
        KeyReader k(file, section);
        // A node exists as long as its name reads; the first that does not
        // ends the list.
        if (!k.text("Alias", r.name)) break;
        headKeys(k, r);
        readPassword(file, section, number, key, r.password, report);
        // "InternalCodec" has its own default of 1 when the key is absent.
        if (!k.int32("InternalCodec", r.internalCodec)) r.internalCodec = 1;
        tailKeys(k, r);
        // The ports start from the record's values, so a missing key keeps its default; both then
        // reach setAudioPorts together.
        int32_t micPort = r.micPort;
        int32_t speakerPort = r.speakerPort;
        k.int32("Mic Port", micPort);
        k.int32("Speaker Port", speakerPort);
        r.setAudioPorts(micPort, speakerPort);
        scheduleKeys(k, r);
        nodes.append(std::move(node));
    }
    return report;
}

int NodeFile::save(NodeFileSettings& settings, const NodeList& nodes, std::string_view saveFolder,
                   SaveKind kind) const {
    if (oldFileInTheWay_) return EEXIST;
    // `settings` is changed in place, so the caller's value also shows 0 after a shutdown save.
    if (kind == SaveKind::Shutdown) settings.recordSwitch = 0;
    common::Profile file;
    writeSettings(file, settings, saveFolder);
    // Saving creates the key file when there is none, so new passwords can be sealed.
    KeyOnDemand key(keyFile_, os::DataProtection::Creation::CreateWhenMissing);
    // The whole file is rebuilt, so sections beyond the node count are gone and the next load
    // stops right after the last node.
    for (int position = 0; position < nodes.count(); ++position) {
        const int number = position + 1;
        const std::string section = sectionOf(number);
        const NodeRecord& r = nodes.at(position).record;
        KeyWriter k(file, section);
        headKeys(k, r);
        writePassword(file, section, number, key, r.password);
        k.int32("InternalCodec", r.internalCodec);
        tailKeys(k, r);
        k.int32("Mic Port", r.micPort);
        k.int32("Speaker Port", r.speakerPort);
        scheduleKeys(k, r);
    }
    // The file is replaced through the rename options in replace_, including the retries set in
    // the constructor.
    return file.save(file_, replace_);
}

ReservationIndexes ReservationIndexes::load(const fs::path& file) {
    const common::Profile profile = common::Profile::load(file);
    ReservationIndexes indexes;
    // A section that does not read leaves its index at all 0xFF, as the constructor filled it.
    profile.getBlock("PREVIEW Reserve Index", "INDEX", indexes.preview);
    profile.getBlock("R22C Reserve Index", "INDEX", indexes.r22c);
    profile.getBlock("R41C Reserve Index", "INDEX", indexes.r41c);
    return indexes;
}

int ReservationIndexes::save(const fs::path& file) const {
    common::Profile profile;
    profile.setBlock("PREVIEW Reserve Index", "INDEX", preview);
    profile.setBlock("R22C Reserve Index", "INDEX", r22c);
    profile.setBlock("R41C Reserve Index", "INDEX", r41c);
    return profile.save(file);
}

}  // namespace vtl::manager
