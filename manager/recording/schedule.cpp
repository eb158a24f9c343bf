// The reservation lists and the schedule engine of the recording manager.

#include <algorithm>

#include "manager/core/storage_monitor.h"
#include "manager/recording/local_calendar.h"
#include "manager/recording/recording_manager.h"

namespace vtl::manager {
namespace {

// Maps channel 1…4 to row 0…3 of the node record's per-channel arrays; every caller here rejects
// channel 0 before using it.
size_t at(int channel) {
    return static_cast<size_t>(channel - 1);
}

// Each list holds 16 one-byte places, with 0xFF marking a free place and any other value a
// control's serial; Preview, or any value outside the enum, selects the preview list.
std::array<uint8_t, 16>& places(ReservationIndexes& r, ReserveList list) {
    switch (list) {
        case ReserveList::R22C:
            return r.r22c;
        case ReserveList::R41C:
            return r.r41c;
        case ReserveList::Preview:
            break;
    }
    return r.preview;
}

}  // namespace

void RecordingManager::saveReservations() {
    if (reservationFile_.empty()) return;
    // The lists in memory stay valid whatever happens to the file.
    if (const int error = reservations_.save(reservationFile_); error != 0)
        log_.warn("%s: cannot be written (errno %d)", reservationFile_.c_str(), error);
}

// Takes the first free place of `list`, writes the control's serial there and sets the channel's
// reserved flag in the node record, so the place and the flag change together. A place already
// holding this serial is not looked for, so callers test the reserved flag first, as
// afterOptionsDialog does.
bool RecordingManager::reserveChannel(int index, ReserveList list) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return false;
    auto& list16 = places(reservations_, list);
    auto free = std::find(list16.begin(), list16.end(), uint8_t{0xFF});
    // When all 16 places are taken, the reservation is refused with a message and the record's
    // flag stays unset.
    if (free == list16.end()) {
        host_.messageBox("No More Recording", "Error");
        return false;
    }
    *free = static_cast<uint8_t>(serialOf(index));
    node->record.reserved[at(c)] = 1;
    saveReservations();
    refresh(node);
    return true;
}

// Only the first place holding the serial is freed. The reserved flag is cleared even when no
// place holds the serial.
void RecordingManager::releaseChannel(int index, ReserveList list) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0 || !node->record.reserved[at(c)]) return;
    auto& list16 = places(reservations_, list);
    auto place = std::find(list16.begin(), list16.end(), static_cast<uint8_t>(serialOf(index)));
    if (place != list16.end()) *place = 0xFF;
    node->record.reserved[at(c)] = 0;
    saveReservations();
    refresh(node);
}

void RecordingManager::runAllSchedules() {
    runSchedule(ReserveList::Preview);
    runSchedule(ReserveList::R22C);
    runSchedule(ReserveList::R41C);
}

void RecordingManager::runSchedule(ReserveList list) {
    // Copied: a stop may release a place while the list is walked.
    const std::array<uint8_t, 16> snapshot = places(reservations_, list);
    for (uint8_t serial : snapshot) {
        if (serial == 0xFF) continue;
        // A serial that maps to no control of this list (a negative index) is skipped.
        const int index = indexOfSerial(serial, list);
        if (index >= 0) runPlace(index, list);
    }
}

// Decides for one reserved place whether its control should start or stop now. It first re-dates
// today's weekly slot, then compares now with the chosen column's start, finish and carried-over
// finish.
void RecordingManager::runPlace(int index, ReserveList /*list*/) {
    Node* node = nodeOf(index);
    const int c = channelOf(index);
    if (!node || c == 0) return;
    NodeRecord& r = node->record;
    const int ci = c - 1;
    if (!r.reserved[at(c)]) return;

    const int64_t now = nowSeconds();
    const std::tm today = localTime(now);
    // Gives a Monday-first weekday: tm_wday 0 (Sunday) gives 6 and 1 (Monday) gives 0. This is the
    // bit order of the dayOfWeek masks and the column order of the time tables.
    const int d = (today.tm_wday + 6) % 7;
    int D = d;
    // A channel has a row of seven next-day flags and two mask bytes: byte 0 holds the checked
    // days, and byte 1 holds those days plus the days that receive a carried finish (see
    // ScheduleEditor::apply). A set flag for today selects byte 1.
    const bool nextDay = r.nextDay[static_cast<size_t>(ci * 7 + d)] != 0;
    const uint8_t chosen = r.dayOfWeek[static_cast<size_t>(ci * 2 + (nextDay ? 1 : 0))];
    // A zero mask means a date-to-date pair, which is stored in column 0, so D switches to that
    // column.
    if (chosen == 0) {
        D = 0;  // date to date
    } else if (chosen & (1u << d)) {
        // The weekday's slot, dated today, each end a local-calendar step.
        const std::tm start = localTime(storedTime(r.timeStart, ci, d));
        const std::tm end = localTime(storedTime(r.timeFinish, ci, d));
        // The start keeps only its hour and minute, with seconds 0, while the finish keeps its
        // seconds, so an end stored as 23:59:30 stays so. With today's next-day flag the end moves
        // one local day on (an 06:00 end becomes tomorrow's 06:00), and it is also written as the
        // carried finish in tomorrow's column.
        const int64_t newStart = todayAt(now, start.tm_hour, start.tm_min, 0);
        int64_t newEnd = todayAt(now, end.tm_hour, end.tm_min, end.tm_sec);
        if (nextDay) {
            newEnd = addLocalDays(newEnd, 1);
            setStoredTime(r.timeNext, ci, (d + 1) % 7, toStoredTime(newEnd));
        }
        setStoredTime(r.timeStart, ci, d, toStoredTime(newStart));
        setStoredTime(r.timeFinish, ci, d, toStoredTime(newEnd));
    }
    // When today's bit is not set, D stays today and the times read are whatever that column last
    // held, without re-dating.
    const int64_t start = storedTime(r.timeStart, ci, D);
    const int64_t finish = storedTime(r.timeFinish, ci, D);
    const int64_t carry = storedTime(r.timeNext, ci, D);

    Recorder& rec = recorders_[static_cast<size_t>(index)];
    RecorderControl ctl = control(index);
    int state = ctl.state();
    // On a shown pane an instant recording counts as live (1), so a slot can take it over. For a
    // hidden control the forced 1 is neither idle (0) nor recording (2), so nothing is done.
    if (rec.instant) state = 1;
    // A hidden recorder waits stopped; it never shows live video.
    const bool idle = isHidden(index) ? state == 0 : state == 1;
    const bool switchOn = screen_.recordSwitch != 0;
    auto begin = [&] { return isHidden(index) ? startBackground(index) : startRecording(index); };

    if (idle) {
        // In "always" mode (2) the stored times are ignored: the control records when the schedule
        // is enabled and the record switch is on, and otherwise gets a stop with command 0.
        if (r.alarmModel == 2) {
            if (r.recordModel == 1 && switchOn) {
                begin();
            } else {
                stopRecording(index, 0);
            }
        } else if (start <= now && now < finish) {
            if (rec.instant) {
                // The slot takes over: the clip so far is finished and kept,
                // and the reservation stays for the slot.
                rec.instant = false;
                stopRecording(index, commands::kRecordingOptions);
            }
            if (switchOn) begin();
        }
        return;
    }
    // Nothing is done in states other than idle and the recording state (2 hidden, 3 shown).
    if (state != recordingState(index)) return;
    if (r.alarmModel == 2) {
        if (r.recordModel == 0 || !switchOn) stopRecording(index, 0);
        return;
    }
    // Without a carried finish, the control stops once finish is reached. With one, it stops after
    // the carried finish only while now lies outside today's own slot. For example, with a carry
    // of 06:00 and a slot of 09:00–17:00, the control stops at 06:10 but not at 09:30.
    if (carry == 0) {
        if (finish <= now) stopRecording(index, 0);
    } else if (carry <= now && (now < start || finish < now)) {
        stopRecording(index, 0);
    }
}

bool RecordingManager::afterOptionsDialog(int nodePosition, int channel, int command, int index) {
    if (!nodes_.valid(nodePosition) || channel < 1 || channel > kMaxChannels) return false;
    Node& node = nodes_.at(nodePosition);
    NodeRecord& r = node.record;
    const bool switchOn = screen_.recordSwitch != 0;
    auto save = [&] {
        if (saveNodeFile) saveNodeFile();
    };
    auto driveRefused = [&] {
        auto refusal = checkChannelDrive(r, channel, drives_, texts_);
        if (refusal) host_.messageBox(*refusal, "Vantrel");
        return refusal.has_value();
    };

    // Options on the control already serving this node. In always mode it starts if not yet
    // recording, and a weekly schedule is left to runPlace. Otherwise a running, non-instant
    // recording whose date-to-date start lies ahead is stopped with 32799. The node file is saved
    // only when the step succeeded.
    if (command == commands::kRecordingOptions) {
        if (index < 0 || nodeOf(index) != &node) return false;
        const int state = control(index).state();
        const bool recording = state == recordingState(index);
        bool ok = true;
        if (r.alarmModel == 2 && switchOn && r.recordModel == 1) {
            if (!recording) ok = isHidden(index) ? startBackground(index) : startRecording(index);
        } else if (r.dayOfWeek[at(channel) * 2] != 0) {
            // A weekly schedule takes it from here.
        } else if (recording && !recorders_[static_cast<size_t>(index)].instant &&
                   int64_t{storedTime(r.timeStart, channel - 1, 0)} > nowSeconds()) {
            ok = stopRecording(index, commands::kRecordingOptions);
        }
        if (ok) save();
        return ok;
    }

    // A shown channel. A disabled schedule stops it with 32777, and a drive refusal returns before
    // saving. In always mode it records unless already recording (state 3), or stops when the
    // switch is off. Other modes reserve one Preview place. The node file is saved even when the
    // start or the reservation failed.
    if (index >= 0 && !isHidden(index)) {
        // A shown channel.
        bool ok = true;
        if (r.recordModel == 0) {
            stopRecording(index, commands::kStopRecording);
        } else if (driveRefused()) {
            return false;
        } else if (r.alarmModel == 2) {
            if (switchOn) {
                ok = control(index).state() == 3 || startRecording(index);
            } else {
                stopRecording(index, 0);
            }
        } else if (!r.reserved[at(channel)]) {
            ok = reserveChannel(index, ReserveList::Preview);
        }
        save();
        return ok;
    }

    // A channel that is not shown: a hidden recorder takes it.
    if (diskFull()) {
        // The message joins the screen settings' drive name with the insufficient-space text and a
        // "!".
        host_.messageBox(formatText("%s %s", {screen_.driveName,
                                              texts_.text(texts::kInsufficientDiskSpace) + "!"}),
                         "Vantrel");
        return false;
    }
    if (index < 0) index = freeHiddenControl(node);
    // With no free hidden control for the node's kind, the "Disk is full!" text is the message
    // shown.
    if (index < 0) {
        host_.messageBox(texts_.text(texts::kDiskIsFull), "Vantrel");
        return false;
    }
    if (driveRefused()) return false;
    // A hidden control that already serves this node keeps its channel; any other is given the
    // channel first.
    if (nodeOf(index) != &node && !assignHidden(index, node, channel)) return false;
    bool ok = false;
    // Command 32775 starts background recording at once. Other commands only reserve a place in
    // the list listOf picks for the control, unless the channel is already reserved.
    if (command == commands::kStartRecording) {
        ok = startBackground(index);
    } else {
        ok = r.reserved[at(channel)] || reserveChannel(index, listOf(index));
    }
    save();
    return ok;
}

}  // namespace vtl::manager
