#pragma once
// The recording manager: turns channels into segment files in the dated
// recording tree through the pool's controls. It names every file, starts
// and stops the controls, closes each segment under its final name, cuts
// long recordings into segments, reacts to the controls' errors, instant
// recording, the record switch, the disk-full reaction, and (with
// schedule.cpp) the reservation lists and the schedule engine.
//
// The controls write the files; the manager only names, renames and cleans
// them. Everything runs on the UI thread. Time comes from an os::Clock:
// segment lengths on its monotonic side, names and stored times from its
// wall side in local time.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "manager/core/node_file.h"
#include "manager/core/pane_pool.h"
#include "manager/core/settings.h"
#include "manager/core/storage_monitor.h"
#include "manager/core/texts.h"
#include "manager/recording/recorder_control.h"
#include "platform/os/clock.h"
#include "platform/os/drive_map.h"
#include "platform/os/log.h"

namespace vtl::manager {

// Command numbers of the channel menu, the toolbar and the keyboard.
namespace commands {
inline constexpr int kStartRecording = 32775;
inline constexpr int kDisconnect = 32776;
inline constexpr int kStopRecording = 32777;
inline constexpr int kEditSchedule = 32782;
inline constexpr int kInstantRecording = 32797;
inline constexpr int kRecordingOptions = 32799;
inline constexpr int kRecordSwitch = 600;
}  // namespace commands

namespace texts {
inline constexpr Text kDiskIsFull{131, "Disk is full!"};
inline constexpr Text kInsufficientDiskSpace{149, "Recording failure, Insufficient disk space"};
}  // namespace texts

// The window effects of recording: the main window in the program, a
// recording fake in tests.
class RecordingHost {
  public:
    virtual ~RecordingHost() = default;
    // The images of a node's channel items follow its channel states.
    virtual void refreshNode(int nodePosition) = 0;
    virtual void refreshCaption(int index) = 0;
    // The pane's audio source is chosen again (a recording pane may change it).
    virtual void audioSourceChanged(int index) = 0;
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
    // The window over the main window that says a full disk ended the
    // recordings; shown once.
    virtual void showDiskFullWindow(const std::string& text) = 0;
    // A progress window that may be open over the main window.
    virtual void closeProgressWindow() = 0;
};

// Which reservation list: shown channels, hidden view controls, hidden
// receiver controls.
enum class ReserveList { Preview = 0, R22C = 1, R41C = 2 };

class RecordingManager final : public DiskFullRecordings {
  public:
    enum class PathKind { Segment, SegmentWithoutTime, Current, Snapshot };
    static constexpr int kHiddenCount = 32;

    RecordingManager(PanePool& pool, NodeList& nodes, NodeFileSettings& screen,
                     const Settings& settings, const TextLookup& texts, os::DriveMap drives,
                     RecordingHost& host, const os::Clock& clock = os::clock());

    // The stored root ("c:\save"); an empty one reads "save" on drive C.
    void setRecordingRoot(std::string stored) { root_ = std::move(stored); }
    const std::string& recordingRoot() const { return root_; }
    void setDriveMap(os::DriveMap drives) { drives_ = std::move(drives); }
    // Where the disk-full flag comes from (the storage monitor).
    std::function<bool()> diskFull = [] { return false; };
    // The reservation index file; empty keeps the lists in memory only.
    void setReservationFile(std::filesystem::path file);
    // Called after every change that the node file must keep.
    std::function<void()> saveNodeFile;

    // Start-up: hidden recorders get their channels back from the node
    // records, the reservation lists are read, the record switch applied.
    void start();

    // ---- paths ----
    // The stored-form path of `kind` for channel 1…4 of `node`; nothing when
    // the node's address is refused or the path would be too long. Segment
    // kinds create the day folder and never return a name that is taken.
    std::optional<std::string> makeRecordPath(Node& node, int channel, PathKind kind);
    std::optional<std::filesystem::path> realPath(const std::string& stored) const;

    // ---- starts and stops (index: pool index 0…63) ----
    enum class Show { Yes, MarkOnly };
    bool startRecording(int index, Show show = Show::Yes);
    bool startBackground(int index);
    bool stopRecording(int index, int command);
    void disconnect(int index, bool keepPane = false);
    // The segment timer's work (every 40 s and once at start).
    void rotateSegments();
    bool rotateSegment(int index);
    // Shutdown: every running segment closed under its final name.
    void stopAll();
    // Command 32797 on the selected pane.
    bool instantRecording(int slot);
    // Start-up and command 600. Shutdown does not come here: stopAll keeps
    // the recording flags, so the next start resumes what was recording.
    void applyRecordSwitch(bool on);
    void toggleRecordSwitch();
    bool takeSnapshot(int slot);

    // ---- events and the pool's reconnection ----
    void controlEvent(int index, int32_t dispid, std::span<const com::Variant> args);
    // A shown pane lost its connection and its control was stopped.
    void paneLost(int slot);
    // The reconnect timer of a recording pane: a new segment.
    bool restartPaneRecording(int slot);

    // ---- hidden recorders ----
    // The first free hidden control for `node`'s kind, or −1.
    int freeHiddenControl(const Node& node) const;
    // Gives `node`'s channel to the hidden control `index` (32…63).
    bool assignHidden(int index, Node& node, int channel);

    // ---- schedules (schedule.cpp) ----
    bool reserveChannel(int index, ReserveList list);
    void releaseChannel(int index, ReserveList list);
    const ReservationIndexes& reservations() const { return reservations_; }
    // The engine over one list; the main window runs PREVIEW, the tree R22C
    // and R41C, each every 21 s.
    void runSchedule(ReserveList list);
    void runAllSchedules();
    // What follows the options dialog on a channel (commands 32775, 32782,
    // 32799). `index` is the control serving it (−1: none yet, a hidden one
    // is taken). False when nothing was started or reserved.
    bool afterOptionsDialog(int nodePosition, int channel, int command, int index);

    // ---- DiskFullRecordings ----
    std::vector<ChannelRef> endedByDiskFull() override;
    bool resumeRecording(const ChannelRef& channel) override;
    std::string channelLabel(const ChannelRef& channel) override;

    // What the manager keeps per control.
    struct Recorder {
        Node* node = nullptr;  // hidden controls only; panes use the pool's
        int channel = 0;
        bool instant = false;
        int64_t segmentStartMs = 0;  // monotonic
    };
    const Recorder& recorder(int index) const { return recorders_[static_cast<size_t>(index)]; }
    static bool isHidden(int index) { return index >= kFirstMjpegRecorder && index < kPoolSize; }
    // The serial number of Part's controls: view controls 0…31 (visible
    // first), receiver controls 16…47.
    static int serialOf(int index);
    static int indexOfSerial(int serial, ReserveList list);

  private:
    RecorderControl control(int index) const;
    Node* nodeOf(int index) const;
    int channelOf(int index) const;
    int positionOf(const Node* node) const;
    void refresh(const Node* node);
    int64_t nowSeconds() const { return clock_.wallSeconds(); }
    int32_t paneVolume() const;
    bool timeSync() const { return settings_.enableTimeSync != 0; }
    void setCameraClock(RecorderControl& ctl);
    void handOverEvents(RecorderControl& ctl, const NodeRecord& record);
    // Base path (stored form) of a new segment and the control's file.
    bool beginSegment(int index, Node& node, int channel, PathKind kind, std::string& file);
    void storeSegmentStart(Node& node, int channel, int64_t seconds);
    // A new segment after the old one: a view control switches files while
    // running; a receiver is closed first (`controlStopped`: it already is).
    bool changeSegment(int index, bool controlStopped);
    void finish(const std::string& storedBase);
    void discard(const std::string& storedBase);
    void clean(const std::string& storedPath);
    void failedStart(int index, Node& node, int channel);
    bool weeklyInUse(const NodeRecord& record, int channel) const;
    void releaseFor(int index, int command);
    void formatChanged(int index, int32_t dispid, std::span<const com::Variant> args);
    void recordingFailed(int index, int32_t code);
    void stopWithMessage(int index, int reason);
    void diskFullReaction();
    void eventImage(int index, int32_t dispid);
    void saveReservations();
    int recordingState(int index) const { return isHidden(index) ? 2 : 3; }
    ReserveList listOf(int index) const;
    void runPlace(int index, ReserveList list);

    PanePool& pool_;
    NodeList& nodes_;
    NodeFileSettings& screen_;
    const Settings& settings_;
    const TextLookup& texts_;
    os::DriveMap drives_;
    RecordingHost& host_;
    const os::Clock& clock_;
    std::string root_ = "c:\\save";
    std::array<Recorder, kPoolSize> recorders_{};
    ReservationIndexes reservations_;
    std::filesystem::path reservationFile_;
    bool diskFullRunning_ = false;
    bool diskFullWindowShown_ = false;
    std::vector<ChannelRef> endedByDiskFull_;
    os::Log log_{"Vantrel recording"};
};

// Stored schedule times of a node record: row per channel, column per weekday.
uint32_t storedTime(const std::array<uint8_t, 112>& table, int channel, int weekday);
void setStoredTime(std::array<uint8_t, 112>& table, int channel, int weekday, uint32_t seconds);

}  // namespace vtl::manager
