/*
 * Drives recording for the pane pool: it starts, rotates, stops and finishes segment files for
 * each camera channel, whether the channel sits on a shown pane or on a hidden recorder control.
 * Each operation resolves a pool index to its Node and 1-based channel through nodeOf and
 * channelOf, wraps the control in a RecorderControl and builds paths through makeRecordPath and
 * beginSegment. It then records the outcome in the node's recording, viewSlot and displayed arrays
 * and asks the host to refresh. Segments are written under a temporary name that finish renames;
 * discard deletes instant clips, and clean tidies the day folder after each change. recorders_
 * holds per-index state that rotateSegments checks against the monotonic clock, and control events
 * enter through controlEvent.
 */
#include "manager/recording/recording_manager.h"

#include <algorithm>
#include <system_error>

#include "manager/core/pane_controls.h"
#include "manager/recording/local_calendar.h"
#include "manager/recording/segment_files.h"

namespace vtl::manager {
namespace fs = std::filesystem;
namespace {

namespace ve = viewer_ids::event;
namespace re = receiver_ids::event;

// paneVolume hands this to shown panes when the screen is muted, and 0 otherwise.
constexpr int32_t kMutedVolume = -10000;
// rotateSegment waits kSegmentSeconds * (timerInterval + 1), so intervals 0 to 3 give 300, 600,
// 900 or 1200 seconds.
constexpr int kSegmentSeconds = 300;
constexpr int kLongestIntervalIndex = 3;

// Turns a 1-based channel into a 0-based array index with no range check of its own; channel 0
// would wrap to a huge size_t.
size_t at(int channel) {
    return static_cast<size_t>(channel - 1);
}

// The file name part of a stored path ("c:\save\…\name").
std::string_view storedFileName(std::string_view stored) {
    // Stored paths use backslashes; a path without one is returned whole.
    const size_t slash = stored.find_last_of('\\');
    return slash == std::string_view::npos ? stored : stored.substr(slash + 1);
}

}  // namespace

// Reads a little-endian 32-bit value from a 112-byte table laid out as 4 channels × 7 weekdays × 4
// bytes, with a 0-based channel. For example, channel 1 and weekday 2 give offset (1*7+2)*4 = 36,
// so bytes 36 to 39 are read. There is no bounds check.
uint32_t storedTime(const std::array<uint8_t, 112>& table, int channel, int weekday) {
    const size_t o = static_cast<size_t>((channel * 7 + weekday) * 4);
    return uint32_t(table[o]) | uint32_t(table[o + 1]) << 8 | uint32_t(table[o + 2]) << 16 |
           uint32_t(table[o + 3]) << 24;
}

// This is the inverse of storedTime, writing the lowest byte first at the same offset.
void setStoredTime(std::array<uint8_t, 112>& table, int channel, int weekday, uint32_t seconds) {
    const size_t o = static_cast<size_t>((channel * 7 + weekday) * 4);
    for (size_t i = 0; i < 4; ++i)
        table[o + i] = static_cast<uint8_t>(seconds >> (8 * i));
}

RecordingManager::RecordingManager(PanePool& pool, NodeList& nodes, NodeFileSettings& screen,
                                   const Settings& settings, const TextLookup& texts,
                                   os::DriveMap drives, RecordingHost& host, const os::Clock& clock)
    : pool_(pool),
      nodes_(nodes),
      screen_(screen),
      settings_(settings),
      texts_(texts),
      drives_(std::move(drives)),
      host_(host),
      clock_(clock) {}

// ---- the pool's controls -----------------------------------------------------

int RecordingManager::serialOf(int index) {
    // MPEG-4 hidden recorders are folded in after the pane serials, so index kFirstMpeg4Recorder
    // becomes serial kPositions; every other index keeps its value.
    return index >= kFirstMpeg4Recorder ? index - kFirstMpeg4Recorder + kPositions : index;
}

// Maps a serial back to a pool index within one reservation list, or returns -1 when the serial
// lies outside that list's range. Preview takes serials 0 to 2*kPositions-1 unchanged, R22C turns
// serials from kPositions upward back into MPEG-4 recorder indexes, and R41C accepts the MJPEG
// recorder range as it stands.
int RecordingManager::indexOfSerial(int serial, ReserveList list) {
    switch (list) {
        case ReserveList::Preview:
            return serial >= 0 && serial < 2 * kPositions ? serial : -1;
        case ReserveList::R22C:
            return serial >= kPositions && serial < 2 * kPositions
                       ? serial - kPositions + kFirstMpeg4Recorder
                       : -1;
        case ReserveList::R41C:
            return serial >= kFirstMjpegRecorder && serial < kFirstMpeg4Recorder ? serial : -1;
    }
    return -1;
}

// Shown panes belong to the Preview list; hidden recorders belong to R22C or R41C by their index
// range.
ReserveList RecordingManager::listOf(int index) const {
    if (!isHidden(index)) return ReserveList::Preview;
    return index >= kFirstMpeg4Recorder ? ReserveList::R22C : ReserveList::R41C;
}

RecorderControl RecordingManager::control(int index) const {
    return RecorderControl(pool_.pane(index).control, kindOfIndex(index));
}

// Hidden recorders take their node from recorders_, shown panes from the pool. An index outside
// the pool gives null.
Node* RecordingManager::nodeOf(int index) const {
    if (index < 0 || index >= kPoolSize) return nullptr;
    return isHidden(index) ? recorders_[static_cast<size_t>(index)].node : pool_.pane(index).node;
}

// Prefers the channel the control reports; when that is outside 1..kMaxChannels it falls back to
// the channel stored for the index. It returns 0 when neither is usable, and callers treat 0 as
// "no channel".
int RecordingManager::channelOf(int index) const {
    const int fromControl = control(index).channel();
    if (fromControl >= 1 && fromControl <= kMaxChannels) return fromControl;
    const int known = isHidden(index) ? recorders_[static_cast<size_t>(index)].channel
                                      : pool_.pane(index).channel;
    return known >= 1 && known <= kMaxChannels ? known : 0;
}

// Linear search by address; returns -1 for a node that is not in the list, and refresh then does
// nothing.
int RecordingManager::positionOf(const Node* node) const {
    for (int i = 0; i < nodes_.count(); ++i)
        if (&nodes_.at(i) == node) return i;
    return -1;
}

void RecordingManager::refresh(const Node* node) {
    const int position = positionOf(node);
    if (position >= 0) host_.refreshNode(position);
}

int32_t RecordingManager::paneVolume() const {
    return screen_.mute ? kMutedVolume : 0;
}

// The clock text is built from the current local time.
void RecordingManager::setCameraClock(RecorderControl& ctl) {
    ctl.setCameraClock(cameraClockText(localTime(nowSeconds())));
}

void RecordingManager::handOverEvents(RecorderControl& ctl, const NodeRecord& r) {
    ctl.putEventSettings(r.digitalInput != 0, r.inputEventSeconds, r.motion != 0,
                         r.motionEventSeconds);
}

// Loads the reservations only if setReservationFile was called beforehand. It then binds each
// channel whose viewSlot names a hidden recorder to that recorder. The slot is reset to -1 when
// the recorder kind differs from the camera kind, when an earlier channel already claimed the
// recorder, or when configuring the control fails. Last, the saved record switch is applied, which
// can start recordings at once.
void RecordingManager::start() {
    if (!reservationFile_.empty()) reservations_ = ReservationIndexes::load(reservationFile_);
    // Hidden recorders serve the channels whose view slot names them.
    for (int n = 0; n < nodes_.count(); ++n) {
        Node& node = nodes_.at(n);
        for (int c = 1; c <= node.record.usableChannels(); ++c) {
            const int slot = node.record.viewSlot[at(c)];
            if (!isHidden(slot)) continue;
            const bool kindFits =
                (kindOfIndex(slot) == PaneKind::Mpeg4) == (node.record.kind() == CameraKind::Mpeg4);
            if (!kindFits || recorders_[static_cast<size_t>(slot)].node ||
                !assignHidden(slot, node, c)) {
                node.record.viewSlot[at(c)] = -1;
            }
        }
    }
    applyRecordSwitch(screen_.recordSwitch != 0);
}

void RecordingManager::setReservationFile(fs::path file) {
    reservationFile_ = std::move(file);
}

// ---- paths -------------------------------------------------------------------

std::optional<fs::path> RecordingManager::realPath(const std::string& stored) const {
    return drives_.toRealPath(stored);
}

// A reserved channel whose weekly flag is set keeps its segment start in runtime, so the weekly
// start table is left untouched. Otherwise the start goes into weekday 0 of timeStart for the
// 0-based channel, clamped by toStoredTime.
void RecordingManager::storeSegmentStart(Node& node, int channel, int64_t seconds) {
    NodeRecord& r = node.record;
    const size_t c = at(channel);
    if (r.reserved[c] && r.dayOfWeek[c * 2 + 1]) {
        node.runtime.segmentStart[c] = toStoredTime(seconds);
    } else {
        setStoredTime(r.timeStart, channel - 1, 0, toStoredTime(seconds));
    }
}

// Current returns the name already in recordingNames without touching the disk. Snapshot builds a
// time-stamped snapshot name, and the segment kinds ask freeBase for a free base name and its
// start second. The stored name must map to a real path whose folder can be created; otherwise
// nullopt is returned. Snapshots are not remembered. Both segment kinds update recordingNames, but
// only Segment stores the start time.
std::optional<std::string> RecordingManager::makeRecordPath(Node& node, int channel,
                                                            PathKind kind) {
    if (channel < 1 || channel > kMaxChannels) return std::nullopt;
    const NodeRecord& r = node.record;
    const std::string root = common::recordingRoot(root_);
    if (kind == PathKind::Current) return node.runtime.recordingNames[at(channel)];

    const int64_t now = nowSeconds();
    std::optional<std::string> stored;
    std::optional<fs::path> real;
    int64_t start = now;
    if (kind == PathKind::Snapshot) {
        stored = common::snapshotPath(root, r.address.str(), r.port, channel, recordingTime(now));
        if (stored) real = realPath(*stored);
    } else {
        auto free = freeBase(root, r.address.str(), r.port, channel, now,
                             [this](const std::string& s) { return realPath(s); });
        if (free) {
            stored = std::move(free->stored);
            real = std::move(free->real);
            // freeBase can report a start other than now; that value is the one stored.
            start = free->startSeconds;
        }
    }
    if (!stored || !real) {
        log_.warn("channel %d of \"%s\": no recording name (address refused or path too long)",
                  channel, r.address.str().c_str());
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(real->parent_path(), ec);
    if (ec) {
        log_.warn("%s: cannot create the folder: %s", real->parent_path().c_str(),
                  ec.message().c_str());
        return std::nullopt;
    }
    if (kind == PathKind::Snapshot) return stored;
    if (kind == PathKind::Segment) storeSegmentStart(node, channel, start);
    node.runtime.recordingNames[at(channel)] = *stored;
    return stored;
}

// On success, file receives the temporary form of the real path and segmentStartMs is stamped for
// rotateSegment; on failure both are left unchanged.
bool RecordingManager::beginSegment(int index, Node& node, int channel, PathKind kind,
                                    std::string& file) {
    auto base = makeRecordPath(node, channel, kind);
    if (!base) return false;
    auto real = realPath(*base);
    if (!real) return false;
    file = common::temporaryPath(real->string());
    recorders_[static_cast<size_t>(index)].segmentStartMs = clock_.monotonicMs();
    return true;
}

// ---- files -------------------------------------------------------------------

void RecordingManager::finish(const std::string& storedBase) {
    // An empty base means nothing was recorded. Finished and Missing pass quietly, while any other
    // outcome leaves the .tmp file in place and logs why.
    if (storedBase.empty()) return;
    auto real = realPath(storedBase);
    if (!real) return;
    const FinishResult r = finishSegment(*real, recordingTime(nowSeconds()));
    if (r.video != FinishOutcome::Finished && r.video != FinishOutcome::Missing) {
        log_.warn("%s.tmp keeps its name (%s)", real->c_str(),
                  r.video == FinishOutcome::Locked ? "still written" : "cannot be renamed");
    }
}

// The day-folder root is resolved as well, so discardSegment can work within it. Any failure is
// only logged.
void RecordingManager::discard(const std::string& storedBase) {
    auto real = realPath(storedBase);
    auto root = realPath(common::recordingRoot(root_));
    if (!real || !root || !discardSegment(*root, *real))
        log_.warn("%s: the discarded clip could not be deleted", storedBase.c_str());
}

// The recording start comes from the name part of the stored path, and that start's day folder is
// cleaned. The call does nothing when the name carries no start or the root has no real path.
void RecordingManager::clean(const std::string& storedPath) {
    auto start = common::recordingStemStart(storedFileName(storedPath));
    auto root = realPath(common::recordingRoot(root_));
    if (!start || !root) return;
    cleanDayFolder(*root, *start);
}

// ---- starts ------------------------------------------------------------------

void RecordingManager::failedStart(int index, Node& node, int channel) {
    RecorderControl ctl = control(index);
    ctl.putEventSettings(false, 0, false, 0);
    if (isHidden(index)) {
        recorders_[static_cast<size_t>(index)] = {};
    } else {
        pool_.disconnect(index);
    }
    NodeRecord& r = node.record;
    r.viewSlot[at(channel)] = -1;
    r.displayed[at(channel)] = 0;
    r.recording[at(channel)] = 0;
    refresh(&node);
}

// Hidden indexes go straight to startBackground. MarkOnly on an MPEG-4 pane only sets the flag and
// opens no file. An instant recorder takes a name without a stored start time. The shown pane
// keeps live video while capturing (previewCapture) and takes the screen's mute volume.
bool RecordingManager::startRecording(int index, Show show) {
    if (isHidden(index)) return startBackground(index);
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return false;
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    if (show == Show::MarkOnly && ctl.mpeg4()) {
        r.recording[at(c)] = 1;
        refresh(node);
        return true;
    }
    Recorder& rec = recorders_[static_cast<size_t>(index)];
    std::string file;
    if (!beginSegment(index, *node, c,
                      rec.instant ? PathKind::SegmentWithoutTime : PathKind::Segment, file)) {
        failedStart(index, *node, c);
        return false;
    }
    // Copied after beginSegment, so this is the new segment's name, which clean uses.
    const std::string base = node->runtime.recordingNames[at(c)];
    handOverEvents(ctl, r);
    if (ctl.mpeg4() && timeSync()) setCameraClock(ctl);
    ctl.enableIndex();
    if (!ctl.putCaptureFps(r.saveFps[at(c)])) return false;
    if (!ctl.previewCapture(file)) {
        failedStart(index, *node, c);
        clean(base);
        return false;
    }
    ctl.setVolume(paneVolume());
    r.recording[at(c)] = 1;
    // A shown pane that now records is reported as an audio source.
    host_.audioSourceChanged(index);
    refresh(node);
    clean(base);
    return true;
}

// Unlike startRecording, this captures without preview, always sets volume 0 and sends no
// audio-source notice.
bool RecordingManager::startBackground(int index) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!isHidden(index) || !node || c == 0) return false;
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    std::string file;
    if (!beginSegment(index, *node, c, PathKind::Segment, file)) {
        failedStart(index, *node, c);
        return false;
    }
    const std::string base = node->runtime.recordingNames[at(c)];
    handOverEvents(ctl, r);
    if (ctl.mpeg4() && timeSync()) setCameraClock(ctl);
    ctl.enableIndex();
    if (!ctl.putCaptureFps(r.saveFps[at(c)])) return false;
    if (!ctl.capture(file)) {
        failedStart(index, *node, c);
        clean(base);
        return false;
    }
    ctl.setVolume(0);
    r.recording[at(c)] = 1;
    refresh(node);
    clean(base);
    return true;
}

// ---- stops -------------------------------------------------------------------

bool RecordingManager::weeklyInUse(const NodeRecord& r, int channel) const {
    return r.dayOfWeek[at(channel) * 2 + 1] != 0;
}

// The channel's reservation is released only when it is reserved, the command is not
// kRecordingOptions and the recorder is not instant, and when either the command is kStopRecording
// or no weekly schedule uses the channel. For example, a weekly reserved channel stopped by
// kDisconnect keeps its reservation, while kStopRecording releases it.
void RecordingManager::releaseFor(int index, int command) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return;
    const NodeRecord& r = node->record;
    if (!r.reserved[at(c)] || command == commands::kRecordingOptions) return;
    if (command != commands::kStopRecording && weeklyInUse(r, c)) return;
    if (recorders_[static_cast<size_t>(index)].instant) return;
    releaseChannel(index, listOf(index));
}

// The state is read before releaseFor so the decision reflects the control as it was. Recording
// means the state matches what recordingState expects for this index.
bool RecordingManager::stopRecording(int index, int command) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return false;
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    const int state = ctl.state();
    releaseFor(index, command);

    Recorder& rec = recorders_[static_cast<size_t>(index)];
    const bool recording = state == recordingState(index);
    const std::string base = node->runtime.recordingNames[at(c)];
    if (recording) {
        // When the control does not stop, the call returns false and leaves the channel's flags as
        // they were.
        if (!ctl.stop()) return false;
        // An instant clip stopped before its period ends is deleted. rotateSegment clears instant
        // first, so a clip that reached its length is finished instead.
        if (rec.instant) {
            discard(base);
            rec.instant = false;
        } else {
            finish(base);
        }
    }
    r.recording[at(c)] = 0;
    if (!isHidden(index)) {
        // Live video again; a channel that was live all along is left running.
        if ((recording || state == 0) && ctl.preview()) host_.refreshCaption(index);
    } else if (!r.reserved[at(c)]) {
        // A hidden recorder with nothing left to wait for serves no channel.
        rec = {};
        r.viewSlot[at(c)] = -1;
    }
    refresh(node);
    // clean runs only when a file was actually closed.
    if (recording) clean(base);
    return true;
}

// keepPane true keeps a shown pane connected and restores its preview if the channel is displayed.
// keepPane false stops and releases a hidden recorder or disconnects a shown pane.
void RecordingManager::disconnect(int index, bool keepPane) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) {
        // With no node or channel, only a shown pane is dropped.
        if (!isHidden(index) && !keepPane) pool_.disconnect(index);
        return;
    }
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    const std::string base = node->runtime.recordingNames[at(c)];
    const bool recording = ctl.state() == recordingState(index);
    // The interrupted segment is kept, whatever the camera's kind.
    if (recording && ctl.stop()) finish(base);
    releaseFor(index, commands::kDisconnect);
    r.recording[at(c)] = 0;
    recorders_[static_cast<size_t>(index)].instant = false;
    if (!keepPane) {
        if (isHidden(index)) {
            ctl.stop();
            recorders_[static_cast<size_t>(index)] = {};
            r.viewSlot[at(c)] = -1;
            r.displayed[at(c)] = 0;
        } else {
            pool_.disconnect(index);
        }
    } else if (!isHidden(index) && r.displayed[at(c)]) {
        ctl.preview();
    }
    // Motion and input events are switched off in the record, so the next start hands no events
    // over.
    r.motion = 0;
    r.digitalInput = 0;
    r.motionEventSeconds = 0;
    r.inputEventSeconds = 0;
    host_.refreshCaption(index);
    refresh(node);
    if (recording) clean(base);
}

// Only the last stopped base's day folder is cleaned, once after the loop.
void RecordingManager::stopAll() {
    std::string last;
    for (int index = 0; index < kPoolSize; ++index) {
        Node* node = nodeOf(index);
        const int c = node ? channelOf(index) : 0;
        RecorderControl ctl = control(index);
        if (!node || c == 0 || ctl.state() != recordingState(index)) continue;
        const std::string base = node->runtime.recordingNames[at(c)];
        // A control that does not stop keeps its ".tmp"; the next start's
        // cleanup repairs it. The recording flag stays for the next start.
        if (ctl.stop()) finish(base);
        recorders_[static_cast<size_t>(index)].instant = false;
        last = base;
    }
    if (!last.empty()) clean(last);
}

// ---- segment changes -----------------------------------------------------------

void RecordingManager::rotateSegments() {
    // For each position, the shown pane and its MJPEG pane rotate only in state 3 (live and
    // recording); the two hidden recorders rotate in state 2 (recording only).
    for (int p = 0; p < kPositions; ++p) {
        for (int index : {p, p + kFirstMjpegPane})
            if (nodeOf(index) && control(index).state() == 3) rotateSegment(index);
        for (int index : {p + kFirstMpeg4Recorder, p + kFirstMjpegRecorder})
            if (nodeOf(index) && control(index).state() == 2) rotateSegment(index);
    }
}

// Elapsed time is whole seconds since beginSegment, on the monotonic clock. An instant clip never
// rotates: once it reaches recPeriodSeconds it is kept and stopped, and the call returns false. A
// timerInterval outside 0..3 disables rotation.
bool RecordingManager::rotateSegment(int index) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return false;
    Recorder& rec = recorders_[static_cast<size_t>(index)];
    const int64_t elapsed = (clock_.monotonicMs() - rec.segmentStartMs) / 1000;
    if (rec.instant) {
        if (elapsed >= settings_.recPeriodSeconds) {
            // Reaching its length makes the clip a recording to keep.
            rec.instant = false;
            stopRecording(index, commands::kInstantRecording);
        }
        return false;
    }
    const int interval = screen_.timerInterval;
    if (interval < 0 || interval > kLongestIntervalIndex) return false;
    // For example, timerInterval 1 rotates once 600 seconds have passed.
    if (elapsed < int64_t{kSegmentSeconds} * (interval + 1)) return false;
    return changeSegment(index, false);
}

// controlStopped is true when the control has already ended its file, as for recordingFailed codes
// 2 and 4, so no stop is sent. A displayed pane resumes with previewCapture and others resume with
// capture.
bool RecordingManager::changeSegment(int index, bool controlStopped) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return false;
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    const std::string old = node->runtime.recordingNames[at(c)];
    const bool displayed = !isHidden(index) && r.displayed[at(c)];
    std::string file;
    auto startNew = [&] {
        if (!beginSegment(index, *node, c, PathKind::Segment, file)) return false;
        handOverEvents(ctl, r);
        return displayed ? ctl.previewCapture(file) : ctl.capture(file);
    };
    bool ok = false;
    if (ctl.mpeg4()) {
        // The view control switches files itself, so no frame is lost; the
        // old file is released when the call returns.
        if (timeSync() && !controlStopped) setCameraClock(ctl);
        ok = startNew();
        if (ok) finish(old);
    } else {
        if (!controlStopped && !ctl.stop()) return false;
        finish(old);
        ok = startNew();
    }
    if (!ok) failedStart(index, *node, c);
    // The old day folder is always cleaned, and the new name's folder as well when the name
    // changed.
    clean(old);
    const std::string now = node->runtime.recordingNames[at(c)];
    if (ok && now != old) clean(now);
    return ok;
}

// ---- instant recording, the record switch, snapshots ------------------------------

bool RecordingManager::instantRecording(int slot) {
    // Only shown panes qualify, and the disk must not be full. The pane must be live but not
    // recording (state 1), and its channel must not be reserved.
    if (slot < 0 || slot >= 2 * kPositions) return false;
    if (diskFull()) {
        host_.messageBox(
            formatText("%s %s", {screen_.driveName, texts_.text(texts::kInsufficientDiskSpace)}),
            "Vantrel");
        return false;
    }
    Node* node = nodeOf(slot);
    const int c = channelOf(slot);
    RecorderControl ctl = control(slot);
    if (!node || c == 0 || ctl.state() != 1 || node->record.reserved[at(c)]) return false;
    NodeRecord& r = node->record;
    std::string file;
    if (!beginSegment(slot, *node, c, PathKind::Segment, file)) return false;
    const std::string base = node->runtime.recordingNames[at(c)];
    // The clip's drive is the one the storage gauge watches.
    std::array<uint8_t, 4> drive{};
    std::copy_n(screen_.driveName.begin(), std::min<size_t>(3, screen_.driveName.size()),
                drive.begin());
    std::copy(drive.begin(), drive.end(), r.saveDrives.begin() + static_cast<long>(at(c) * 4));
    ctl.enableIndex();
    if (ctl.mpeg4() && timeSync()) setCameraClock(ctl);
    // When the capture does not start, the pane is left live and failedStart is not called.
    if (!ctl.previewCapture(file)) {
        clean(base);
        return false;
    }
    // The instant flag is set only after the capture has begun, so rotateSegment and stopRecording
    // treat the clip as instant.
    recorders_[static_cast<size_t>(slot)].instant = true;
    ctl.setVolume(paneVolume());
    r.recording[at(c)] = 1;
    refresh(node);
    host_.refreshCaption(slot);
    clean(base);
    return true;
}

void RecordingManager::toggleRecordSwitch() {
    applyRecordSwitch(screen_.recordSwitch == 0);
    // saveNodeFile is optional and is called only when it is set.
    if (saveNodeFile) saveNodeFile();
}

// Slots that are outside the pool or that do not point back to this node are skipped. When
// alarmModel is 2, the switch alone decides: on with a non-zero recordModel starts, and anything
// else stops. Other channels start or stop only when their recording flag is set; unflagged shown
// channels whose control is idle get their preview back, or are disconnected when the preview
// fails.
void RecordingManager::applyRecordSwitch(bool on) {
    screen_.recordSwitch = on ? 1 : 0;
    for (int n = 0; n < nodes_.count(); ++n) {
        Node& node = nodes_.at(n);
        NodeRecord& r = node.record;
        for (int c = 1; c <= r.usableChannels(); ++c) {
            const int index = r.viewSlot[at(c)];
            if (index < 0 || index >= kPoolSize || nodeOf(index) != &node) continue;
            const bool recordingNow = control(index).state() == recordingState(index);
            auto start = [&] {
                if (!recordingNow) startRecording(index);
            };
            if (r.alarmModel == 2) {
                if (on && r.recordModel != 0) {
                    start();
                } else {
                    stopRecording(index, 0);
                }
                continue;
            }
            if (!r.recording[at(c)]) {
                // A shown channel whose control is not running gets its live
                // video back; a running one is left alone.
                if (!isHidden(index) && control(index).state() == 0 && !control(index).preview()) {
                    pool_.disconnect(index);
                    r.viewSlot[at(c)] = -1;
                    r.displayed[at(c)] = 0;
                }
                continue;
            }
            if (on) {
                start();
            } else {
                stopRecording(index, 0);
            }
        }
        refresh(&node);
    }
}

// Needs a running control (non-zero state). The snapshot name gets its folder created but is not
// stored as the channel's recording name.
bool RecordingManager::takeSnapshot(int slot) {
    Node* node = nodeOf(slot);
    const int c = channelOf(slot);
    RecorderControl ctl = control(slot);
    if (!node || c == 0 || ctl.state() == 0) return false;
    auto path = makeRecordPath(*node, c, PathKind::Snapshot);
    if (!path) return false;
    auto real = realPath(*path);
    return real && ctl.snapshot(real->string());
}

// ---- events ------------------------------------------------------------------

void RecordingManager::controlEvent(int index, int32_t dispid, std::span<const com::Variant> args) {
    // DiskFull is handled before the node check, so it is acted on even for an index without a
    // node.
    if (index < 0 || index >= kPoolSize) return;
    const bool mpeg4 = kindOfIndex(index) == PaneKind::Mpeg4;
    if (dispid == (mpeg4 ? int32_t(ve::DiskFull.dispid) : int32_t(re::DiskFull))) {
        diskFullReaction();
        return;
    }
    if (!nodeOf(index)) return;
    if (mpeg4) {
        switch (dispid) {
            case ve::VideoSizeChanged.dispid:
            case ve::ChangeOutputType.dispid:
            case ve::AudioFormatChanged.dispid:
                formatChanged(index, dispid, args);
                return;
            case ve::RecordingFailed.dispid:
                // The failure code is the first argument, or 0 when there is none.
                recordingFailed(index, args.empty() ? 0 : args[0].toInt32());
                return;
            case ve::MotionStart.dispid:
            case ve::MotionEnd.dispid:
            case ve::DIOStart.dispid:
            case ve::DIOEnd.dispid:
                eventImage(index, dispid);
                return;
            default:
                break;
        }
    } else {
        switch (dispid) {
            case re::VideoSizeChanged:
            case re::ChangeOutputType:
                formatChanged(index, dispid, args);
                return;
            case re::MotionStart:
            case re::MotionEnd:
            case re::DIOStart:
            case re::DIOEnd:
                eventImage(index, dispid);
                return;
            default:
                break;
        }
    }
    // Any other event may be a connection error. Only hidden recorders are stopped here; a shown
    // pane gets no action from this method.
    const int reason = connectionErrorReason(kindOfIndex(index), dispid, args);
    if (reason && isHidden(index)) stopWithMessage(index, reason);
}

// Sets or clears the channel's runtime motion and input flags for start and end events, then
// refreshes the node's display.
void RecordingManager::eventImage(int index, int32_t dispid) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return;
    const bool mpeg4 = kindOfIndex(index) == PaneKind::Mpeg4;
    auto is = [&](int32_t view, int32_t receiver) { return dispid == (mpeg4 ? view : receiver); };
    NodeRuntime& rt = node->runtime;
    if (is(ve::MotionStart.dispid, re::MotionStart)) rt.motionEvent[at(c)] = true;
    if (is(ve::MotionEnd.dispid, re::MotionEnd)) rt.motionEvent[at(c)] = false;
    if (is(ve::DIOStart.dispid, re::DIOStart)) rt.inputEvent[at(c)] = true;
    if (is(ve::DIOEnd.dispid, re::DIOEnd)) rt.inputEvent[at(c)] = false;
    refresh(node);
}

// The state is read before the node check. In state 1 only an MPEG-4 control is restarted. In
// states 2 and 3 the current file is finished and a new segment opened, and state 3 resumes with
// preview.
void RecordingManager::formatChanged(int index, int32_t dispid,
                                     std::span<const com::Variant> args) {
    host_.closeProgressWindow();
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    RecorderControl ctl = control(index);
    const int state = ctl.state();
    if (!node || c == 0) return;
    if (state == 1) {
        // The view control rebuilds its graph for the new format; the
        // receiver restarts by itself.
        if (ctl.mpeg4() && ctl.stop()) ctl.preview();
        return;
    }
    if (state != 2 && state != 3) return;
    const std::string base = node->runtime.recordingNames[at(c)];
    if (state == 3 && ctl.mpeg4() && timeSync()) setCameraClock(ctl);
    if (!ctl.stop()) return;
    finish(base);
    // For an audio format change, the first argument decides whether audio is enabled on the new
    // graph.
    if (ctl.mpeg4() && dispid == ve::AudioFormatChanged.dispid && !args.empty())
        ctl.enableAudio(args[0].toBool());
    std::string file;
    bool ok = beginSegment(index, *node, c, PathKind::Segment, file);
    if (ok) {
        handOverEvents(ctl, node->record);
        ok = state == 3 ? ctl.previewCapture(file) : ctl.capture(file);
    }
    if (!ok) failedStart(index, *node, c);
    clean(base);
}

void RecordingManager::recordingFailed(int index, int32_t code) {
    // Codes 2 and 4 continue into a new segment with the control already stopped; any other code
    // stops recording and releases the channel as an explicit stop would.
    if (code == 2 || code == 4) {
        changeSegment(index, true);
    } else {
        stopRecording(index, commands::kStopRecording);
    }
}

// A file is finished only when the control was recording (state 2) and did stop. The reservation
// is released, the recorder reset and the slot freed. warningSlotOf gives a 1-based index into
// settings_.warnings, and values below 1 show no message.
void RecordingManager::stopWithMessage(int index, int reason) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return;
    NodeRecord& r = node->record;
    RecorderControl ctl = control(index);
    const std::string base = node->runtime.recordingNames[at(c)];
    const bool recording = ctl.state() == 2;
    const bool stopped = ctl.stop();
    if (recording && stopped) finish(base);
    if (r.reserved[at(c)]) releaseChannel(index, listOf(index));
    r.recording[at(c)] = 0;
    r.viewSlot[at(c)] = -1;
    recorders_[static_cast<size_t>(index)] = {};
    refresh(node);
    if (recording) clean(base);
    const int warning = warningSlotOf(reason);
    if (warning >= 1)
        host_.messageBox(settings_.warnings[static_cast<size_t>(warning - 1)], "Vantrel");
}

// Runs only when the channel was flagged as recording. Its last file is finished and its folder
// cleaned.
void RecordingManager::paneLost(int slot) {
    Node* node = nodeOf(slot);
    const int c = channelOf(slot);
    if (!node || c == 0 || !node->record.recording[at(c)]) return;
    const std::string base = node->runtime.recordingNames[at(c)];
    // The control is already stopped; an instant clip is kept like any other.
    recorders_[static_cast<size_t>(slot)].instant = false;
    finish(base);
    clean(base);
}

bool RecordingManager::restartPaneRecording(int slot) {
    return startRecording(slot, Show::Yes);
}

void RecordingManager::diskFullReaction() {
    // This guard stops a nested call while the loop is still running.
    if (diskFullRunning_) return;
    diskFullRunning_ = true;
    for (int p = 0; p < kPositions; ++p) {
        // Shown panes that are recording (state 3) are noted and disconnected, with the pane kept.
        for (int index : {p, p + kFirstMjpegPane}) {
            Node* node = nodeOf(index);
            if (!node || control(index).state() != 3) continue;
            endedByDiskFull_.push_back({positionOf(node), channelOf(index)});
            disconnect(index, true);
        }
        // Hidden recorders that are recording or reserved are stopped as a disconnect, which keeps
        // weekly reservations; only the ones that were recording are noted.
        for (int index : {p + kFirstMpeg4Recorder, p + kFirstMjpegRecorder}) {
            Node* node = nodeOf(index);
            const int c = node ? channelOf(index) : 0;
            if (!node || c == 0) continue;
            const bool recording = control(index).state() == 2;
            if (!recording && !node->record.reserved[at(c)]) continue;
            if (recording) endedByDiskFull_.push_back({positionOf(node), c});
            stopRecording(index, commands::kDisconnect);
        }
    }
    // The flag is never cleared in this method, so the window appears at most once.
    if (!diskFullWindowShown_) {
        diskFullWindowShown_ = true;
        host_.showDiskFullWindow(settings_.warnings[0]);
    }
    diskFullRunning_ = false;
}

// ---- DiskFullRecordings ----------------------------------------------------------

std::vector<ChannelRef> RecordingManager::endedByDiskFull() {
    // Entries whose node position or channel is no longer valid are dropped. While the record
    // switch is off an empty list is returned, but the entries stay for later.
    std::erase_if(endedByDiskFull_, [this](const ChannelRef& ref) {
        return !nodes_.valid(ref.position) || ref.channel < 1 || ref.channel > kMaxChannels;
    });
    if (!screen_.recordSwitch) return {};
    return endedByDiskFull_;
}

// A channel with no slot gets a free hidden recorder of its kind. The entry is removed from
// endedByDiskFull_ only when recording restarts.
bool RecordingManager::resumeRecording(const ChannelRef& ref) {
    if (!nodes_.valid(ref.position) || ref.channel < 1 || ref.channel > kMaxChannels) return false;
    Node& node = nodes_.at(ref.position);
    int index = node.record.viewSlot[at(ref.channel)];
    if (index < 0) {
        index = freeHiddenControl(node);
        if (index < 0 || !assignHidden(index, node, ref.channel)) return false;
    }
    if (nodeOf(index) != &node) return false;
    const bool ok = isHidden(index) ? startBackground(index) : startRecording(index);
    if (ok) std::erase(endedByDiskFull_, ref);
    return ok;
}

std::string RecordingManager::channelLabel(const ChannelRef& ref) {
    if (!nodes_.valid(ref.position)) return {};
    return nodes_.at(ref.position).record.name.str() + " CH " + std::to_string(ref.channel);
}

// ---- hidden recorders ------------------------------------------------------------

int RecordingManager::freeHiddenControl(const Node& node) const {
    const bool mpeg4 = node.record.kind() == CameraKind::Mpeg4;
    const int first = mpeg4 ? kFirstMpeg4Recorder : kFirstMjpegRecorder;
    for (int index = first; index < first + kPositions; ++index) {
        if (!pool_.pane(index).control || control(index).state() != 0) continue;
        const Recorder& rec = recorders_[static_cast<size_t>(index)];
        if (!rec.node) return index;
        if (mpeg4 && rec.channel >= 1 && !rec.node->record.reserved[at(rec.channel)]) return index;
    }
    return -1;
}

// The control is configured first; only on success is the recorder's state reset and bound to the
// node and channel, with the channel's viewSlot pointing back to it.
bool RecordingManager::assignHidden(int index, Node& node, int channel) {
    if (!isHidden(index) || channel < 1 || channel > kMaxChannels) return false;
    if (!pool_.configureControl(index, node.record, channel)) return false;
    Recorder& rec = recorders_[static_cast<size_t>(index)];
    rec = {};
    rec.node = &node;
    rec.channel = channel;
    node.record.viewSlot[at(channel)] = index;
    return true;
}

}  // namespace vtl::manager
