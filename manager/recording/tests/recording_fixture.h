/*
 * Builds a recording manager test bed from a pane pool of fake controls, one per slot, with the
 * pool's events, lost panes and restarts wired into the manager. Drive C maps to a scratch folder
 * and the recording root is "c:\save", so stored names resolve to real files under that folder.
 * The clock starts at 10:15:00 local, which is why test file names end in "_101500". Each fake's
 * call hook runs writeLikeAControl. That hook creates and write-locks the ".tmp" and ".idx" a
 * start names, keeps their descriptors in heldFiles until a stop or the next start, and appends
 * each started file to written.
 */
#pragma once
// A recording manager over a pool of fake controls, a manual clock, a drive
// map whose C: is a scratch folder, and a host that records what the window
// would show. The fakes write a small ".tmp" and ".idx" where a control
// would start writing, so renames and cleanups act on real files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "manager/core/tests/fake_controls.h"
#include "manager/core/tests/test_support.h"
#include "manager/recording/local_calendar.h"
#include "manager/recording/recording_manager.h"
#include "platform/os/file_safety.h"
#include "platform/os/unique_fd.h"

namespace vtl::manager::testing {

// Keeps every host call in vectors, so tests can assert which nodes, captions, message boxes and
// windows would have been shown.
class FakeRecordingHost final : public RecordingHost {
  public:
    void refreshNode(int position) override { refreshed.push_back(position); }
    void refreshCaption(int index) override { captions.push_back(index); }
    void audioSourceChanged(int index) override { audio.push_back(index); }
    void messageBox(const std::string& text, const std::string& caption) override {
        // Stored as "caption: text", which is the form the tests compare against.
        boxes.push_back(caption + ": " + text);
    }
    void showDiskFullWindow(const std::string& text) override { diskFullWindows.push_back(text); }
    void closeProgressWindow() override { ++progressClosed; }

    std::vector<int> refreshed, captions, audio;
    std::vector<std::string> boxes, diskFullWindows;
    int progressClosed = 0;
};

// Every node gets four channels and the same fixed settings; only model, address and port differ.
inline std::unique_ptr<Node> makeRecordingNode(int model, std::string address, int port) {
    auto node = std::make_unique<Node>();
    node->record.name = "Gate";
    node->record.cameraModel = model;
    node->record.address = address;
    node->record.port = port;
    node->record.channelCount = 4;
    node->record.user = "admin";
    node->record.password.set("secret");
    node->record.protocol = 1;
    node->record.outputForm = 2;
    node->record.frameRate = 15;
    return node;
}

class RecordingFixture : public ::testing::Test {
  protected:
    // These are indices into nodes, in the order the constructor appends them.
    static constexpr int kMpeg4Node = 0;
    static constexpr int kMjpegNode = 1;

    RecordingFixture() {
        nodes.append(makeRecordingNode(4, "127.0.0.1", 9000));
        nodes.append(makeRecordingNode(0, "127.0.0.2", 80));
        screen.divideNum = 2;
        screen.mute = 0;
        // Maps drive C to the scratch folder, so both "c:\save" and an empty root resolve under
        // it.
        drives.set('C', folder.path());
        std::array<com::ComPtr<com::Dispatch>, kPoolSize> controls;
        for (int i = 0; i < kPoolSize; ++i) {
            auto fake = com::makeObject<FakeControl>(kindOfIndex(i));
            // The raw pointer lets indexOf find a fake's slot. The pool owns the object once the
            // controls are moved in.
            fakes[static_cast<size_t>(i)] = fake.get();
            fake->onCall = [this, f = fake.get()](int32_t dispid,
                                                  std::span<const com::Variant> args) {
                writeLikeAControl(*f, dispid, args);
            };
            controls[static_cast<size_t>(i)] = fake;
        }
        // The pool must exist before the manager, which is built over it. Declaring manager after
        // pool also makes the manager destroyed first.
        pool = std::make_unique<PanePool>(std::move(controls), nodes, screen, settings, texts,
                                          paneHost, timers);
        manager = std::make_unique<RecordingManager>(*pool, nodes, screen, settings, texts, drives,
                                                     host, clock);
        manager->setRecordingRoot("c:\\save");
        // The callbacks capture this and reach the manager only after it is built, so events from
        // pool construction are not forwarded.
        pool->onControlEvent = [this](int i, int32_t d, std::span<const com::Variant> a) {
            manager->controlEvent(i, d, a);
        };
        pool->onPaneLost = [this](int slot) { manager->paneLost(slot); };
        pool->restartRecording = [this](int slot) { return manager->restartPaneRecording(slot); };
        setLocal(2005, 12, 6, 10, 15, 0);
    }

    // The fakes write where a control would, holding the write lock of both
    // files until they stop or switch to the next file.
    void writeLikeAControl(FakeControl& f, int32_t dispid, std::span<const com::Variant> args) {
        const int index = indexOf(f);
        const bool mpeg4 = kindOfIndex(index) == PaneKind::Mpeg4;
        auto& held = heldFiles[static_cast<size_t>(index)];
        const int32_t stop =
            mpeg4 ? int32_t(viewer_ids::method::Stop) : int32_t(receiver_ids::method::CloseGraph);
        const int32_t start = mpeg4 ? int32_t(viewer_ids::method::PreviewCapture)
                                    : int32_t(receiver_ids::method::PreviewCapture);
        const int32_t capture =
            mpeg4 ? int32_t(viewer_ids::method::Capture) : int32_t(receiver_ids::method::Capture);
        // A stop releases the files only when it leaves the fake in state 0. Closing the
        // descriptors drops the write locks, so a rename can then proceed.
        if (dispid == stop && f.state == 0) held.clear();
        // Only a start or capture with a file argument, reaching state 2 or more, writes. The
        // previous files are released first, as a control switching files would do.
        if ((dispid != start && dispid != capture) || args.empty() || f.state < 2) return;
        held.clear();
        if (!writeFiles) return;
        const std::string file = args[0].toText();
        for (const std::string& path : {file, file.substr(0, file.size() - 4) + ".idx"}) {
            // O_EXCL makes an already existing file fail the assertion, so any overwrite of a
            // recording shows up as a test failure.
            os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            // ASSERT in a void function only returns from it, so a failed write leaves the start
            // unrecorded in written.
            ASSERT_GE(fd.get(), 0) << path;
            ASSERT_EQ(os::lockForWriting(fd.get()), 0);
            const std::string bytes(fileBytes, 'x');
            ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
            held.push_back(std::move(fd));
        }
        // Tests count starts by the size of written.
        written.push_back(file);
    }
    int indexOf(const FakeControl& f) const {
        for (int i = 0; i < kPoolSize; ++i)
            if (fakes[static_cast<size_t>(i)] == &f) return i;
        // An unknown fake maps to slot 0.
        return 0;
    }

    void setLocal(int y, int mo, int d, int h, int mi, int s) {
        // Sets the wall clock in milliseconds from a local calendar time.
        clock.setWallMs(localSeconds(y, mo, d, h, mi, s) * 1000);
    }
    void advanceSeconds(int64_t s) { clock.advance(s * 1000); }

    // Channel `channel` of node `n` on screen, its calls forgotten.
    int show(int n, int channel) {
        // Putting a channel on screen must start its pane. Clearing the calls lets tests assert
        // only what follows.
        EXPECT_EQ(pool->putOnScreen(n, channel, PutSource::DoubleClick), PutOutcome::Started);
        const int slot = record(n).viewSlot[static_cast<size_t>(channel - 1)];
        fake(slot).calls.clear();
        return slot;
    }
    FakeControl& fake(int index) { return *fakes[static_cast<size_t>(index)]; }
    NodeRecord& record(int n) { return nodes.at(n).record; }
    Node& node(int n) { return nodes.at(n); }
    std::filesystem::path dayFolder(int y, int mo, int d) const {
        char text[32];
        // Gives a path relative to the scratch folder, matching the year, month and day tree under
        // "c:\save".
        std::snprintf(text, sizeof text, "save/%04d/%02d/%02d", y, mo, d);
        return folder.path() / text;
    }
    // File names in a day folder, sorted.
    std::vector<std::string> filesIn(const std::filesystem::path& day) const {
        std::vector<std::string> names;
        std::error_code ec;
        // An unreadable or missing folder gives an empty list. Sorting makes comparisons
        // independent of directory order.
        for (const auto& e : std::filesystem::directory_iterator(day, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first so it is destroyed last, after every descriptor and the manager are gone.
    TempFolder folder;
    NodeList nodes;
    NodeFileSettings screen;
    Settings settings;
    TextLookup texts;
    FakeHost paneHost;
    FakeTimers timers;
    FakeRecordingHost host;
    os::ManualClock clock;
    os::DriveMap drives;
    std::array<FakeControl*, kPoolSize> fakes{};
    std::unique_ptr<PanePool> pool;
    std::unique_ptr<RecordingManager> manager;
    // When false, starts still release held files but create nothing.
    bool writeFiles = true;
    // Not an AVI of ours and longer than any header: cleanups keep it.
    size_t fileBytes = 8192;
    std::vector<std::string> written;
    // Declared last, so these descriptors close before the manager and pool are destroyed.
    std::array<std::vector<os::UniqueFd>, kPoolSize> heldFiles;
};

}  // namespace vtl::manager::testing
