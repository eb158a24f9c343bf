/*
 * Tests NodeFile, which loads and saves the node list and shared settings as a profile of sections
 * whose values are hex-encoded blocks, with passwords protected by a separate key file. The file
 * also tests ReservationIndexes. The helpers build encoded blocks and whole sections, so tests can
 * write raw files and probe the reader's edge cases. Each test gets a fresh TempFolder holding
 * NodeInfo.mni and Vantrel.key. The fixture's load() empties the list before each read, so counts
 * reflect only the file. Saved files are also compared with the text that testing::checkProfile
 * returns.
 */
#include "manager/core/node_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "common/profile.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

// Pads text with zeros into a block of the given size, 255 by default. The 254- and 256-byte
// variants are blocks of the wrong length that the reader must reject.
std::string textBlockHex(std::string_view text, size_t size = 255) {
    std::vector<uint8_t> block(size, 0);
    std::copy(text.begin(), text.end(), block.begin());
    return common::encodeBlock(block);
}

// Encodes the value as four little-endian bytes: 1 becomes 01 00 00 00 and -1 becomes four FF
// bytes.
std::string intBlockHex(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    const std::vector<uint8_t> bytes{uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16),
                                     uint8_t(u >> 24)};
    return common::encodeBlock(bytes);
}

// Sections are named "caminfo - cam N". The text in more is appended as is, so it must end with
// its own newline.
std::string section(int n, const std::string& alias, const std::string& more = "") {
    return "[caminfo - cam " + std::to_string(n) + "]\nAlias=" + alias + "\n" + more;
}

class NodeFileTest : public ::testing::Test {
  protected:
    fs::path nodePath() const { return dir / "NodeInfo.mni"; }
    fs::path keyPath() const { return dir / "Vantrel.key"; }
    NodeFile file() const { return NodeFile(nodePath(), keyPath()); }

    NodeFileLoad load() {
        nodes.clear();
        return file().load(settings, nodes);
    }
    // The path string is passed through unchanged; SaveKind::Shutdown changes what is stored for
    // the record switch.
    int save(SaveKind kind = SaveKind::Normal) {
        return file().save(settings, nodes, "c:\\save", kind);
    }
    // On a full list append fails, and ASSERT_TRUE ends the test there.
    void add(NodeRecord record) {
        auto node = std::make_unique<Node>();
        node->record = std::move(record);
        ASSERT_TRUE(nodes.append(std::move(node)));
    }
    // Returns the Password value exactly as stored, still encoded, so tests can check that a save
    // left it byte for byte unchanged without opening it.
    std::string passwordValue(int n) const {
        return common::readProfileString(nodePath(), "caminfo - cam " + std::to_string(n),
                                         "Password")
            .value_or("");
    }

    TempFolder dir;
    NodeFileSettings settings;
    NodeList nodes;
};

// With no file, existed is false and the settings keep their defaults; screenArray maps each slot
// to itself, 0 through 15.
TEST_F(NodeFileTest, DefaultsOfSettingsAndNodeRecord) {
    const NodeFileLoad report = load();
    EXPECT_FALSE(report.existed);
    EXPECT_EQ(nodes.count(), 0);
    const NodeFileSettings s = settings;
    EXPECT_EQ(s.divideNum, 2);
    EXPECT_EQ(s.screenArray[0], 0);
    EXPECT_EQ(s.screenArray[15], 15);
    EXPECT_EQ(s.captionInfo, (std::array<int32_t, 5>{1, 1, 1, 1, 1}));
    EXPECT_EQ(s.captionDisplay, 0);
    EXPECT_EQ(s.timerInterval, 0);
    EXPECT_EQ(s.storageLimit, 1);
    EXPECT_EQ(s.deleteUnit, 1);
    EXPECT_EQ(s.mute, 1);
    EXPECT_EQ(s.lockFullScreen, 0);
    EXPECT_EQ(s.driveName, "C:\\");
    EXPECT_EQ(s.comOpen, 0);
    EXPECT_EQ(s.serialPort, 0);
    EXPECT_EQ(s.recordSwitch, 0);

    // A section holding only its name gives a fresh record, but for the
    // internal codec, which defaults to on when the key is missing.
    testing::writeFile(nodePath(), "[public]\nversion=2\n" + section(1, textBlockHex("cam")));
    // A section holding only Alias fills in "default" strings, port 0, mic and speaker ports 1853
    // and 1854, and empty view slots. It also sets internalCodec to 1, although a fresh NodeRecord
    // holds 0.
    load();
    ASSERT_EQ(nodes.count(), 1);
    const NodeRecord& r = nodes.at(0).record;
    EXPECT_EQ(r.name, "cam");
    EXPECT_EQ(r.address, "default");
    EXPECT_EQ(r.user, "default");
    EXPECT_EQ(r.password.clear(), "default");
    EXPECT_EQ(r.frameRate, 30);
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.channelCount, 0);
    EXPECT_EQ(r.internalCodec, 1);
    EXPECT_EQ(r.micPort, 1853);
    EXPECT_EQ(r.speakerPort, 1854);
    EXPECT_EQ(r.viewSlot, (std::array<int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(r.saveFps, (std::array<int32_t, 4>{30, 30, 30, 30}));
    EXPECT_EQ(r.alarmModel, 2);
    EXPECT_EQ(r.recordModel, 0);
    EXPECT_EQ(r.kind(), CameraKind::MotionJpeg);
    EXPECT_EQ(NodeRecord{}.internalCodec, 0);
}

// Fills the list to kMaxNodes (50) with a different value in every field, saves, and reads the
// file back. In between, the passwords are checked through checkProfile, which opens them with the
// key file.
TEST_F(NodeFileTest, FiftyNodesReadBackAndPassIndependentChecks) {
    for (int i = 0; i < NodeList::kMaxNodes; ++i) {
        NodeRecord r;
        r.name = "Node " + std::to_string(i + 1);
        r.address = "10.0.0." + std::to_string(i + 1);
        r.port = 1852 + i;
        r.channelCount = 1 + i % 4;
        r.user = "user" + std::to_string(i);
        r.password.set("pw-" + std::to_string(i + 1));
        r.cameraModel = i % 9;
        r.viewSlot = {i % 16, -1, -1, -1};
        r.saveDrives = {'D', ':', '\\', 0};
        r.timeStart[111] = static_cast<uint8_t>(i);
        r.treeExpanded = static_cast<uint8_t>(i % 2);
        r.motionEventSeconds = 7;
        r.setAudioPorts(5000 + i, 6000 + i);
        add(std::move(r));
    }
    // The longest name, cut inside a two-byte character.
    nodes.at(49).record.name = std::string(253, 'n') + "\xC3\xBC";
    settings.divideNum = 7;
    settings.serialPort = 10;
    settings.captionInfo = {1, 0, 1, 0, 1};
    ASSERT_EQ(save(), 0);

    // One line per section with its opened password, then the count, for example "caminfo - cam
    // 1|pw-1".
    std::string expected;
    for (int n = 1; n <= 50; ++n)
        expected += "caminfo - cam " + std::to_string(n) + "|pw-" + std::to_string(n) + "\n";
    expected += "nodes 50";
    EXPECT_EQ(testing::checkProfile("nodes " + nodePath().string() + " " + keyPath().string()),
              expected);

    // The key file must be readable only by its owner, mode 0600.
    struct stat st {};
    ASSERT_EQ(::stat(keyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The saved list is swapped aside so the reload fills a fresh one that can be compared with
    // it. Each password comes back as StoredProtected, and internalCodec reads back as 0 because
    // the key is now written.
    NodeList written;
    std::swap(written, nodes);
    load();
    ASSERT_EQ(nodes.count(), 50);
    for (int i = 0; i < 50; ++i) {
        const NodeRecord& a = written.at(i).record;
        const NodeRecord& b = nodes.at(i).record;
        EXPECT_EQ(b.name.str(), a.name.str());
        EXPECT_EQ(b.address.str(), a.address.str());
        EXPECT_EQ(b.user.str(), a.user.str());
        EXPECT_EQ(b.password.clear(), a.password.clear());
        EXPECT_EQ(b.password.origin(), CameraPassword::Origin::StoredProtected);
        EXPECT_EQ(b.port, a.port);
        EXPECT_EQ(b.channelCount, a.channelCount);
        EXPECT_EQ(b.cameraModel, a.cameraModel);
        EXPECT_EQ(b.viewSlot, a.viewSlot);
        EXPECT_EQ(b.saveDrives, a.saveDrives);
        EXPECT_EQ(b.timeStart, a.timeStart);
        EXPECT_EQ(b.treeExpanded, a.treeExpanded);
        EXPECT_EQ(b.micPort, a.micPort);
        EXPECT_EQ(b.speakerPort, a.speakerPort);
        EXPECT_EQ(b.internalCodec, 0);
    }
    EXPECT_EQ(nodes.at(49).record.name.str(), std::string(253, 'n'));
    EXPECT_EQ(settings.divideNum, 7);
    EXPECT_EQ(settings.serialPort, 10);
    EXPECT_EQ(settings.captionInfo, (std::array<int32_t, 5>{1, 0, 1, 0, 1}));
}

// Each bad block is placed in section 2. The bad blocks are a good block with its last hex digit
// swapped between '0' and '1', and blocks one byte short or long. Only section 1 loads, so reading
// stops at the first unreadable section, and the good section 3 is never reached.
TEST_F(NodeFileTest, EdgeCasesOfReading) {
    const std::string good = textBlockHex("ok");
    std::string wrongSum = good;
    wrongSum.back() = wrongSum.back() == '0' ? '1' : '0';
    const std::string oneShort = textBlockHex("ok", 254);
    const std::string oneLong = textBlockHex("ok", 256);
    for (const std::string& bad : {wrongSum, oneShort, oneLong}) {
        testing::writeFile(nodePath(), "[public]\nversion=2\n" + section(1, good) +
                                           section(2, bad) + section(3, good));
        load();
        EXPECT_EQ(nodes.count(), 1) << bad.size();
    }

    // A serial port of 10 is accepted elsewhere, but 11 and -1 are refused and leave it at 0. The
    // key is spelled "Serail Port" in the file.
    for (int32_t port : {11, -1}) {
        testing::writeFile(nodePath(),
                           "[public]\nversion=2\nSerail Port=" + intBlockHex(port) + "\n");
        load();
        EXPECT_EQ(settings.serialPort, 0) << port;
    }

    // Sections 1, 2 and 4: two nodes, written back as 1 and 2.
    testing::writeFile(nodePath(), "[public]\nversion=2\ncaptiondisplay=" + intBlockHex(1) + "\n" +
                                       section(1, textBlockHex("a")) +
                                       section(2, textBlockHex("b")) +
                                       section(4, textBlockHex("d")));
    load();
    EXPECT_EQ(settings.captionDisplay, 1);
    ASSERT_EQ(nodes.count(), 2);
    ASSERT_EQ(save(), 0);
    const common::Profile written = common::Profile::load(nodePath());
    EXPECT_TRUE(written.hasSection("caminfo - cam 2"));
    EXPECT_FALSE(written.hasSection("caminfo - cam 3"));
    EXPECT_FALSE(written.hasSection("caminfo - cam 4"));

    // A load without captiondisplay resets the 1 read above back to 0, so each load resets
    // settings the file omits.
    testing::writeFile(nodePath(), "[public]\nversion=2\n");
    load();
    EXPECT_EQ(settings.captionDisplay, 0);  // captions shown

    // At most 50 sections are read.
    std::string many = "[public]\nversion=2\n";
    for (int n = 1; n <= 51; ++n)
        many += section(n, good);
    testing::writeFile(nodePath(), many);
    load();
    EXPECT_EQ(nodes.count(), 50);
}

// A version 1 file loads no nodes and is renamed to .old-v1. A second one goes to .old-v1.2, and
// the first copy is kept. A file with no version key becomes .old-v0.
TEST_F(NodeFileTest, OlderVersionsAreRenamedAsideNeverReplacingAnything) {
    const std::string old = "[public]\nversion=1\n" + section(1, textBlockHex("cam"));
    testing::writeFile(nodePath(), old);
    NodeFileLoad report = load();
    EXPECT_EQ(nodes.count(), 0);
    ASSERT_TRUE(report.setAside);
    EXPECT_EQ(report.setAside->filename(), "NodeInfo.mni.old-v1");
    EXPECT_EQ(testing::readFile(dir / "NodeInfo.mni.old-v1"), old);
    EXPECT_FALSE(fs::exists(nodePath()));

    testing::writeFile(nodePath(), old);
    report = load();
    ASSERT_TRUE(report.setAside);
    EXPECT_EQ(report.setAside->filename(), "NodeInfo.mni.old-v1.2");
    EXPECT_EQ(testing::readFile(dir / "NodeInfo.mni.old-v1"), old);

    testing::writeFile(nodePath(), section(1, textBlockHex("cam")));
    report = load();
    ASSERT_TRUE(report.setAside);
    EXPECT_EQ(report.setAside->filename(), "NodeInfo.mni.old-v0");

    // When it cannot be set aside, it is not written over either.
    NodeFile blocked(nodePath(), keyPath());
    testing::writeFile(nodePath(), old);
    // Takes .old-v1 and .old-v1.2 through .old-v1.100, so no free name is left. Load reports
    // EEXIST, save refuses with EEXIST, and the file keeps its bytes.
    for (int n = 1; n <= 100; ++n)
        testing::writeFile(dir / ("NodeInfo.mni.old-v1" + (n == 1 ? "" : "." + std::to_string(n))),
                           "taken");
    report = blocked.load(settings, nodes);
    EXPECT_FALSE(report.setAside);
    EXPECT_EQ(report.setAsideError, EEXIST);
    EXPECT_EQ(blocked.save(settings, nodes, "c:\\save"), EEXIST);
    EXPECT_EQ(testing::readFile(nodePath()), old);
}

// With a rename that always returns EBUSY, save makes 52 attempts, returns EBUSY, keeps the old
// file and removes the temporary .tmp file. The second half succeeds on the third attempt.
TEST_F(NodeFileTest, FailedRenameKeepsTheOldFile) {
    const std::string old = "[public]\nversion=2\n";
    testing::writeFile(nodePath(), old);
    int attempts = 0;
    NodeFile failing(nodePath(), keyPath());
    os::ReplaceOptions options;
    options.renameRetries = NodeFile::kRenameRetries;
    options.retryDelay = std::chrono::milliseconds(0);
    options.rename = [&](const fs::path&, const fs::path&) {
        ++attempts;
        return EBUSY;
    };
    failing.setReplaceOptions(options);
    NodeRecord r;
    add(r);
    EXPECT_EQ(failing.save(settings, nodes, "c:\\save"), EBUSY);
    EXPECT_EQ(attempts, 52);
    EXPECT_EQ(testing::readFile(nodePath()), old);
    EXPECT_FALSE(fs::exists(dir / "NodeInfo.mni.tmp"));

    // A rename that succeeds on a later attempt saves.
    attempts = 0;
    options.rename = [&](const fs::path& from, const fs::path& to) {
        return ++attempts < 3 ? EBUSY : (std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
    };
    failing.setReplaceOptions(options);
    EXPECT_EQ(failing.save(settings, nodes, "c:\\save"), 0);
    EXPECT_TRUE(common::Profile::load(nodePath()).hasSection("caminfo - cam 1"));
}

// A password stored in the clear is read as StoredClear. The next save protects it: the checker
// opens it with the key, and its clear block no longer appears in the file.
TEST_F(NodeFileTest, LegacyClearPasswordIsProtectedAtTheNextSave) {
    testing::writeFile(
        nodePath(), "[public]\nversion=2\n" + section(1, textBlockHex("cam"),
                                                      "Password=" + textBlockHex("s3cret") + "\n"));
    load();
    ASSERT_EQ(nodes.count(), 1);
    EXPECT_EQ(nodes.at(0).record.password.clear(), "s3cret");
    EXPECT_EQ(nodes.at(0).record.password.origin(), CameraPassword::Origin::StoredClear);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(testing::checkProfile("nodes " + nodePath().string() + " " + keyPath().string()),
              "caminfo - cam 1|s3cret\nnodes 1");
    EXPECT_EQ(testing::readFile(nodePath()).find(textBlockHex("s3cret")), std::string::npos);
}

// After the key file is removed, node 1's password is reported unreadable and logs in empty. Its
// stored value is written back unchanged, and a new key is made for node 2's password.
TEST_F(NodeFileTest, PasswordsThatCannotBeOpenedAreKeptAsStored) {
    NodeRecord r;
    r.password.set("first");
    add(r);
    ASSERT_EQ(save(), 0);
    const std::string stored = passwordValue(1);

    // The key is lost: the value stays, the node logs in without a password,
    // and a new key protects what the operator types next.
    fs::remove(keyPath());
    NodeFileLoad report = load();
    EXPECT_EQ(report.unreadablePasswords, std::vector<int>{1});
    EXPECT_EQ(nodes.at(0).record.password.clear(), "");
    NodeRecord second;
    second.password.set("second");
    add(second);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(passwordValue(1), stored);
    EXPECT_TRUE(fs::exists(keyPath()));
    load();
    EXPECT_EQ(nodes.at(1).record.password.clear(), "second");

    // A key file others may read is never used or replaced.
    const std::string keyBytes = testing::readFile(keyPath());
    // A key file with mode 0644 is ignored, so both passwords are unreadable. It is neither
    // rewritten nor changed in mode, and both stored values are kept.
    ASSERT_EQ(::chmod(keyPath().c_str(), 0644), 0);
    report = load();
    EXPECT_EQ(report.unreadablePasswords, (std::vector<int>{1, 2}));
    const std::string storedSecond = passwordValue(2);
    nodes.at(0).record.name = "renamed";
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(passwordValue(1), stored);
    EXPECT_EQ(passwordValue(2), storedSecond);
    EXPECT_EQ(testing::readFile(keyPath()), keyBytes);
    struct stat st {};
    ASSERT_EQ(::stat(keyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Another user's key file, even one nobody else may read (only root can
    // hand one over to try it).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(keyPath().c_str(), 0600), 0);
        ASSERT_EQ(::chown(keyPath().c_str(), 65534, 65534), 0);
        report = load();
        EXPECT_EQ(report.unreadablePasswords, (std::vector<int>{1, 2}));
        ASSERT_EQ(save(), 0);
        EXPECT_EQ(passwordValue(1), stored);
        EXPECT_EQ(passwordValue(2), storedSecond);
        EXPECT_EQ(testing::readFile(keyPath()), keyBytes);
    }

    // With that key, a typed password is not stored at all rather than in the clear.
    nodes.at(0).record.password.set("typed");
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(passwordValue(1), "");
    EXPECT_EQ(testing::readFile(nodePath()).find(textBlockHex("typed")), std::string::npos);
}

// A normal save keeps the record switch at 1; a shutdown save writes it as 0.
TEST_F(NodeFileTest, ShutdownSaveStoresTheRecordSwitchOff) {
    settings.recordSwitch = 1;
    ASSERT_EQ(save(), 0);
    load();
    EXPECT_EQ(settings.recordSwitch, 1);
    ASSERT_EQ(save(SaveKind::Shutdown), 0);
    load();
    EXPECT_EQ(settings.recordSwitch, 0);
}

// Without a file, every place in all three lists is 0xFF (free). The saved file puts PREVIEW first
// and R22C before R41C, each under the key INDEX, and a reload returns the same bytes.
TEST_F(NodeFileTest, ReservationIndexes) {
    const fs::path path = dir / "ZimoResrv.mni";
    ReservationIndexes indexes = ReservationIndexes::load(path);
    for (const auto* list : {&indexes.preview, &indexes.r41c, &indexes.r22c})
        for (uint8_t place : *list)
            EXPECT_EQ(place, 0xFF);

    indexes.preview[0] = 3;
    indexes.r22c[1] = 17;
    indexes.r41c[2] = 33;
    ASSERT_EQ(indexes.save(path), 0);
    const std::string dump = testing::checkProfile("dump " + path.string());
    EXPECT_EQ(dump.substr(0, dump.find('|')), "PREVIEW Reserve Index");
    EXPECT_NE(dump.find("\nR22C Reserve Index|INDEX|"), std::string::npos);
    EXPECT_LT(dump.find("R22C"), dump.find("R41C"));
    const ReservationIndexes back = ReservationIndexes::load(path);
    EXPECT_EQ(back.preview, indexes.preview);
    EXPECT_EQ(back.r22c, indexes.r22c);
    EXPECT_EQ(back.r41c, indexes.r41c);

    // A section that is missing leaves its places free.
    testing::writeFile(path, "[R22C Reserve Index]\nINDEX=" +
                                 common::encodeBlock(std::vector<uint8_t>(16, 1)) + "\n");
    const ReservationIndexes partial = ReservationIndexes::load(path);
    EXPECT_EQ(partial.r22c[0], 1);
    EXPECT_EQ(partial.preview[0], 0xFF);
    EXPECT_EQ(partial.r41c[0], 0xFF);
}

}  // namespace
}  // namespace vtl::manager
