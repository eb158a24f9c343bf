/*
 * Drives a fixed pool of dispatch controls that show camera channels. MPEG-4 panes own the screen
 * positions; an MJPEG receiver pane covers a position by writing its slot into the stored screen
 * array, and higher indices serve hidden recorders. start configures the controls, repairs the
 * stored screen and channel slots, starts the timers and restarts the channels that were on
 * screen. After that, putOnScreen, disconnect and the reconnect path keep Pane state, the node
 * flags (viewSlot, displayed, connectionLost) and the screen array in step, and report each change
 * to the host. layout places panes for the current mode and monitor, and the timers drive the
 * clock, camera time sync and callbacks set by the owner.
 */
#include "manager/core/pane_pool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "manager/core/pane_controls.h"
#include "manager/core/screen_placement.h"
#include "manager/core/window_texts.h"

namespace vtl::manager {
namespace {

namespace vp = viewer_ids::prop;
namespace vm = viewer_ids::method;
namespace ve = viewer_ids::event;
namespace rp = receiver_ids::prop;
namespace rm = receiver_ids::method;
namespace re = receiver_ids::event;

constexpr int32_t kMutedVolume = -10000;
constexpr uint8_t kCaptionBase = 0x40;
// The caption bit of each switch, in menu order: FPS, Channel, Video Size, Event.
constexpr std::array<uint8_t, 4> kCaptionBits{32, 1, 8, 16};
// The "captioninfo" value of each switch, in menu order.
constexpr std::array<size_t, 4> kCaptionInfoIndex{2, 0, 1, 3};

// Only slots below 2 * kPositions take part in the on-screen arrays and have reconnect timers.
bool isPaneSlot(int slot) {
    return slot >= 0 && slot < 2 * kPositions;
}

}  // namespace

// MJPEG receivers occupy [kFirstMjpegPane, kFirstMpeg4Recorder); every other index, screen pane or
// recorder alike, is MPEG-4.
PaneKind kindOfIndex(int index) {
    return (index >= kFirstMjpegPane && index < kFirstMpeg4Recorder) ? PaneKind::Mjpeg
                                                                     : PaneKind::Mpeg4;
}

// Maps a control event to a reason from 1 to 5, or 0 for events that are not connection errors;
// reconnectPane arms no retry timer for reasons 1 and 5.
int connectionErrorReason(PaneKind kind, int32_t dispid, std::span<const com::Variant> args) {
    if (kind == PaneKind::Mpeg4) {
        switch (dispid) {
            case ve::LoginFail.dispid: {
                const int code = args.empty() ? 0 : args[0].toInt32();
                // The viewer's LoginFail carries a code: 2 gives reason 1, 1 gives reason 5, and
                // any other code is not treated as an error.
                return code == 2 ? 1 : code == 1 ? 5 : 0;
            }
            case ve::ServerError.dispid:
                return 2;
            case ve::SocketError.dispid:
                return 3;
            case ve::StreamStopped.dispid:
                return 4;
            default:
                return 0;
        }
    }
    switch (dispid) {
        case re::LoginFail:
            return 1;
        case re::ServerError:
        case re::AudioServerError:
            return 2;
        case re::SocketError:
        case re::AudioSocketError:
            return 3;
        case re::StreamStoped:
            return 4;
        case re::AudioMaxConnectFail:
            return 5;
        default:
            return 0;
    }
}

int warningSlotOf(int reason) {
    // Reason r picks kSlots[r], so reason 5 gives 7 and reason 6 gives 6; the result is a 1-based
    // index into settings_.warnings, and 0 means no warning.
    static constexpr std::array<int, 7> kSlots{0, 2, 3, 4, 5, 7, 6};
    return reason >= 1 && reason <= 6 ? kSlots[static_cast<size_t>(reason)] : 0;
}

std::string timeBarText(const std::tm& time) {
    // English names whatever the user's locale.
    static constexpr const char* kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    // 12-hour clock: hour 0 shows 12 AM, hour 12 shows 12 PM, and hour 13 shows 01 PM.
    const int hour12 = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
    char text[64];
    // tm_wday is clamped so that an out-of-range value cannot index past kDays.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s %s %02d:%02d:%02d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday,
                  kDays[static_cast<size_t>(std::clamp(time.tm_wday, 0, 6))],
                  time.tm_hour < 12 ? "AM" : "PM", hour12, time.tm_min, time.tm_sec);
    return text;
}

// Sunday (0) becomes bit 6 and Monday (1) becomes bit 0, since (1 + 6) % 7 = 0.
int weekdayBit(const std::tm& time) {
    // tm_wday counts from Sunday; the schedules count from Monday.
    return 1 << ((std::clamp(time.tm_wday, 0, 6) + 6) % 7);
}

std::string cameraClockText(const std::tm& time) {
    // The year goes out as 16 bits, low byte first, followed by month, day, hour, minute and
    // second, each as two hex digits (month 12 → "0C"). The 14 characters plus the terminator fit
    // the 16-byte buffer.
    const unsigned year = static_cast<unsigned>(time.tm_year + 1900) & 0xFFFF;
    char text[16];
    std::snprintf(
        text, sizeof text, "%02X%02X%02X%02X%02X%02X%02X", year & 0xFF, year >> 8,
        static_cast<unsigned>(time.tm_mon + 1) & 0xFF, static_cast<unsigned>(time.tm_mday) & 0xFF,
        static_cast<unsigned>(time.tm_hour) & 0xFF, static_cast<unsigned>(time.tm_min) & 0xFF,
        static_cast<unsigned>(time.tm_sec) & 0xFF);
    return text;
}

PanePool::PanePool(std::array<com::ComPtr<com::Dispatch>, kPoolSize> controls, NodeList& nodes,
                   NodeFileSettings& screen, const Settings& settings, const TextLookup& texts,
                   PaneHost& host, TimerService& timers, PoolOptions options)
    : nodes_(nodes),
      screen_(screen),
      settings_(settings),
      texts_(texts),
      host_(host),
      timers_(timers),
      options_(options) {
    // A pane's kind follows from its pool index alone, and the controls keep the order they were
    // passed in.
    for (int i = 0; i < kPoolSize; ++i) {
        at(i).control = std::move(controls[static_cast<size_t>(i)]);
        at(i).kind = kindOfIndex(i);
    }
    // localTime is a member that the owner may replace; by default it reads the local wall clock.
    localTime = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local;
    };
}

// index must lie in 0…kPoolSize−1; it is not checked here.
com::DispatchProxy PanePool::proxy(int index) const {
    return com::DispatchProxy(panes_[static_cast<size_t>(index)].control);
}

int PanePool::state(int index) const {
    const Pane& p = pane(index);
    if (!p.control) return 0;
    const com::Variant v = proxy(index).get(p.kind == PaneKind::Mpeg4 ? int32_t(vp::OCXState)
                                                                      : int32_t(rp::GraphState));
    // Reads OCXState (MPEG-4) or GraphState (MJPEG) and keeps the low byte; a pane without a
    // control reports 0. clockTick sends the time only to panes in state 1.
    return v.toInt32() & 0xFF;
}

// Finds a node's list position by address, giving -1 for null or for a node no longer listed, so
// refresh sends the host nothing in those cases.
int PanePool::nodePosition(const Node* node) const {
    for (int i = 0; i < nodes_.count(); ++i) {
        if (&nodes_.at(i) == node) return i;
    }
    return -1;
}

void PanePool::refresh(const Node* node) {
    const int position = nodePosition(node);
    if (position >= 0) host_.refreshNode(position);
}

// ---- start and end -------------------------------------------------------

void PanePool::start() {
    // The first pass configures each existing control. MPEG-4 screen panes get a 1-based ViewNum
    // and start with audio off. MJPEG screen panes get a ViewNum, every MJPEG control gets
    // SaveIDX, and MJPEG recorders start with audio off.
    for (int i = 0; i < kPoolSize; ++i) {
        com::DispatchProxy c = proxy(i);
        if (!c.target()) continue;
        if (at(i).kind == PaneKind::Mpeg4) {
            if (i < kPositions) c.put(vp::ViewNum, int16_t(i + 1));
            c.put(vp::EnableAudio, false);
        } else {
            if (i < kFirstMjpegRecorder) c.put(rp::ViewNum, int16_t(i + 1));
            c.put(rp::SaveIDX, true);
            if (i >= kFirstMjpegRecorder) c.put(rp::EnableAudio, false);
        }
    }
    // MJPEG screen panes start hidden and appear only once they carry a channel over a position.
    for (int i = kFirstMjpegPane; i < kFirstMjpegRecorder; ++i)
        show(i, false);
    // The stored screen array and channel slots are repaired before anything is laid out or
    // restarted.
    checkStoredScreen();

    // Periods are in milliseconds. The clock and the segment callback run once right away, and the
    // storage and schedule timers are posted instead of waiting out a full period.
    timers_.start(kClockTimer, 1000);
    timers_.start(kSegmentTimer, 40000);
    timers_.start(kScheduleTimer, 21000);
    clockTick();
    if (onSegmentTimer) onSegmentTimer();
    timers_.post(kStorageTimer);
    timers_.post(kScheduleTimer);

    // A stored mode outside 1…7 falls back to 2, and a multi mode is remembered so that single
    // mode can return to it.
    const int saved = mode() >= 1 && mode() <= 7 ? mode() : 2;
    if (saved != 1) lastMultiMode_ = saved;
    // This first layout gives every position a rectangle, which a restarted MJPEG pane copies from
    // its target.
    layout(saved);

    // Channels that were on screen start again on their own slots.
    for (int n = 0; n < nodes_.count(); ++n) {
        Node& node = nodes_.at(n);
        for (int c = 1; c <= node.record.usableChannels(); ++c) {
            const int slot = node.record.viewSlot[static_cast<size_t>(c - 1)];
            if (slot < 0 || !node.record.displayed[static_cast<size_t>(c - 1)]) continue;
            int position = slot;
            // An MJPEG slot draws over the position whose screen-array entry names it; an MPEG-4
            // slot is its own position.
            if (slot >= kFirstMjpegPane) {
                for (int p = 0; p < kPositions; ++p)
                    if (slotAt(p) == slot) position = p;
            }
            if (startPane(slot, node, c, position)) {
                sendCaption(slot, captionsShown() ? captionMask() : 0);
            } else {
                failedStart(slot, node, c);
            }
            refresh(&node);
        }
    }
    // Laid out again because restarts change stream widths, and with them the single-mode
    // rectangle, and change which panes cover which positions.
    layout(this->mode());
}

void PanePool::checkStoredScreen() {
    auto& array = screen_.screenArray;
    std::array<bool, 2 * kPositions> used{};
    for (int p = 0; p < kPositions; ++p) {
        const int v = array[static_cast<size_t>(p)];
        // Position p may show its own pane or one MJPEG screen pane. Any other value, or an MJPEG
        // pane already used by an earlier position, resets the entry to p. used records the MJPEG
        // panes that remain.
        const bool valid = v == p || (v >= kFirstMjpegPane && v < kFirstMjpegRecorder);
        if (!valid || used[static_cast<size_t>(v)]) {
            array[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
            continue;
        }
        used[static_cast<size_t>(v)] = true;
    }
    // Each channel's slot must be a pane on screen that no other channel holds.
    std::array<bool, 2 * kPositions> taken{};
    for (int n = 0; n < nodes_.count(); ++n) {
        NodeRecord& r = nodes_.at(n).record;
        for (int c = 0; c < kMaxChannels; ++c) {
            int& slot = r.viewSlot[static_cast<size_t>(c)];
            if (slot < 0) continue;
            bool ok = false;
            // Only a displayed, usable channel keeps its slot. MPEG-4 needs its position to show
            // its own pane, MJPEG needs its pane to be in the array, and neither may share a slot
            // with a channel checked earlier.
            if (c < r.usableChannels() && r.displayed[static_cast<size_t>(c)]) {
                if (r.kind() == CameraKind::Mpeg4) {
                    ok = slot < kPositions && array[static_cast<size_t>(slot)] == slot;
                } else {
                    ok = slot >= kFirstMjpegPane && slot < kFirstMjpegRecorder &&
                         used[static_cast<size_t>(slot)];
                }
                ok = ok && !taken[static_cast<size_t>(slot)];
            }
            if (ok) {
                taken[static_cast<size_t>(slot)] = true;
            } else if (!r.recording[static_cast<size_t>(c)]) {
                slot = -1;
                r.displayed[static_cast<size_t>(c)] = 0;
            }
        }
    }
    // An MJPEG pane in the array that serves no channel gives its position back.
    for (int p = 0; p < kPositions; ++p) {
        // This runs after the channel pass, so an MJPEG pane kept by the array but claimed by no
        // channel frees its position.
        const int v = array[static_cast<size_t>(p)];
        if (v >= kFirstMjpegPane && !taken[static_cast<size_t>(v)])
            array[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
    }
}

void PanePool::stopAll() {
    for (int id : {kClockTimer, kStorageTimer, kSegmentTimer, kScheduleTimer})
        timers_.stop(id);
    // Only timers and controls are stopped here; Pane fields other than reconnectArmed, and the
    // node records, are left as they are.
    for (int i = 0; i < kPoolSize; ++i) {
        if (i < 2 * kPositions && at(i).reconnectArmed) {
            timers_.stop(kReconnectTimer + i);
            at(i).reconnectArmed = false;
        }
        if (running(i)) stopControl(i);
    }
}

// ---- geometry --------------------------------------------------------------

void PanePool::place(int slot, const Rect& rect) {
    at(slot).rect = rect;
    host_.placePane(slot, rect);
    // The recording indicator exists only for MPEG-4 positions and follows the pane's lower-right
    // corner.
    if (slot < kPositions) host_.placeIndicator(slot, indicatorRect(rect));
    // A pane that is reconnecting gets its message area moved to the new rectangle.
    if (at(slot).reconnectReason) host_.showPaneMessage(slot, messageArea(slot), "");
}

void PanePool::show(int slot, bool shown) {
    at(slot).shown = shown;
    host_.showPane(slot, shown);
}

int PanePool::streamWidth(int index) const {
    if (!running(index)) return 0;
    const com::DispatchProxy c = proxy(index);
    // MPEG-4 reports its FrameWidth directly, while the receiver's resolution code maps to 160,
    // 320 or 640. A pane that is not running gives 0, which singlePaneRect treats as idle.
    if (pane(index).kind == PaneKind::Mpeg4) return c.get(vp::FrameWidth).toInt32();
    switch (c.get(rp::Resolution).toInt32()) {
        case 0:
            return 160;
        case 1:
            return 320;
        case 2:
            return 640;
        default:
            return 0;
    }
}

bool PanePool::layout(int mode, int singleWidth) {
    if (mode < 1 || mode > 7) return false;
    std::array<bool, 2 * kPositions> visible{};
    if (mode == 1) {
        // Single mode shows the selected slot or, with none selected, whatever sits at position 0;
        // a positive singleWidth overrides the measured width.
        int slot = selected_ >= 0 ? selected_ : slotAt(0);
        const SinglePane single{at(slot).kind, singleWidth > 0 ? singleWidth : streamWidth(slot)};
        place(slot, singlePaneRect(single, monitor_, options_.skin));
        visible[static_cast<size_t>(slot)] = true;
    } else {
        const std::vector<Rect> rects = multiPaneRects(mode, monitor_);
        for (size_t p = 0; p < rects.size(); ++p) {
            const int slot = slotAt(static_cast<int>(p));
            place(slot, rects[p]);
            // The own pane under an MJPEG pane keeps the place, hidden.
            if (slot != static_cast<int>(p)) place(static_cast<int>(p), rects[p]);
            visible[static_cast<size_t>(slot)] = true;
        }
        // Only multi modes update lastMultiMode_, which togglePane returns to.
        lastMultiMode_ = mode;
    }
    // Every screen slot not placed above is hidden, including an own pane that lies under an MJPEG
    // pane.
    for (int slot = 0; slot < 2 * kPositions; ++slot)
        show(slot, visible[static_cast<size_t>(slot)]);
    screen_.divideNum = mode;
    // Re-selecting checks the selection again and moves the frame to the new rectangle, or clears
    // it.
    select(selected_);
    return true;
}

void PanePool::setFullScreen(std::optional<Size> monitor) {
    // nullopt returns to the normal window; the current mode is laid out again either way.
    monitor_ = monitor;
    layout(mode());
}

Rect PanePool::messageArea(int slot) const {
    const Rect& r = pane(slot).rect;
    // One pixel inside the pane, with sizes clamped at 0 for panes narrower or lower than two
    // pixels.
    return {r.x + 1, r.y + 1, std::max(0, r.width - 2), std::max(0, r.height - 2)};
}

// ---- putting channels on screen ------------------------------------------

PutOutcome PanePool::putOnScreen(int nodePosition, int channel, PutSource source,
                                 int dropPosition) {
    if (!nodes_.valid(nodePosition)) return PutOutcome::Ignored;
    Node& node = nodes_.at(nodePosition);
    NodeRecord& r = node.record;
    if (channel < 1 || channel > r.usableChannels()) return PutOutcome::Ignored;
    const size_t c = static_cast<size_t>(channel - 1);
    const std::string fullText = texts_.text(texts::kScreensFull);
    const std::string warningCaption = "Warning";

    // Step 1.
    if (source == PutSource::Drop) {
        // Dropping a channel that is already on screen only re-applies the current mute state to
        // its pane. A recording channel that is not shown cannot be dropped.
        if (r.displayed[c] && isPaneSlot(r.viewSlot[c])) {
            setVolume(r.viewSlot[c], muted());
            return PutOutcome::AlreadyShown;
        }
        if (r.recording[c]) return PutOutcome::Ignored;
    } else if (r.viewSlot[c] != -1) {
        host_.messageBox(fullText, warningCaption);
        return PutOutcome::AlreadyShown;
    }
    // A dropped channel that still holds a slot without being shown (for example one kept by a
    // recording) is ignored.
    if (r.viewSlot[c] != -1) return PutOutcome::Ignored;

    // Step 2: a position whose own MPEG-4 pane is free. A pane still serving
    // a channel (lost, reconnecting) is not free, and a position covered by
    // an MJPEG pane takes no drop.
    auto ownPaneFree = [&](int p) {
        const Pane& own = pane(p);
        return slotAt(p) == p && !own.busy && own.node == nullptr && !running(p);
    };
    int target = -1;
    // A drop must land on a free position. Any other source takes the first free position in
    // order.
    if (source == PutSource::Drop) {
        if (dropPosition < 0 || dropPosition >= kPositions || !ownPaneFree(dropPosition))
            return PutOutcome::Ignored;
        target = dropPosition;
    } else {
        for (int p = 0; p < kPositions && target < 0; ++p)
            if (ownPaneFree(p)) target = p;
    }
    int slot = target;
    // An MJPEG camera also needs a free MJPEG screen pane, the first one found, which will be laid
    // over the target position.
    if (target >= 0 && r.kind() == CameraKind::MotionJpeg) {
        slot = -1;
        for (int q = kFirstMjpegPane; q < kFirstMjpegRecorder && slot < 0; ++q) {
            const Pane& m = pane(q);
            if (!m.busy && m.node == nullptr && !running(q)) slot = q;
        }
    }
    if (target < 0 || slot < 0) {
        // Step 6.
        host_.messageBox(fullText, warningCaption);
        return PutOutcome::ScreensFull;
    }

    // Steps 3–5.
    if (!startPane(slot, node, channel, target)) {
        failedStart(slot, node, channel);
        refresh(&node);
        return PutOutcome::StartFailed;
    }
    sendCaption(slot, captionsShown() ? captionMask() : 0);
    refresh(&node);
    // In single mode the new pane's stream width can change the single rectangle, so layout runs
    // before the selection moves.
    if (mode() == 1) layout(1);
    select(slot);
    return PutOutcome::Started;
}

bool PanePool::configureControl(int index, const NodeRecord& r, int channel) {
    com::DispatchProxy ctl = proxy(index);
    if (!ctl.target()) return false;
    bool ok = true;
    // For MPEG-4, ok follows only the address and account calls; the Channel and codec properties
    // are set without a result.
    if (pane(index).kind == PaneKind::Mpeg4) {
        ctl.put(vp::Channel, int32_t(channel));
        ok = ctl.call(vm::PutAddress, {r.address.str(), int32_t(r.port), std::string()}).toBool();
        ok = ok && ctl.call(vm::PutAccount, {r.user.str(), r.password.clear()}).toBool();
        ctl.put(vp::EnableInternalCodec, r.internalCodec != 0);
        return ok;
    }
    // The receiver takes the channel in its address call, and the results of the socket-type,
    // output-type and frame-rate calls are not checked.
    ok = ctl.call(rm::PutAddress, {r.address.str(), int32_t(r.port), int32_t(channel)}).toBool();
    ctl.put(rp::AudioPort, int32_t(r.micPort));
    ok = ok && ctl.call(rm::PutLogin, {r.user.str(), r.password.clear()}).toBool();
    ctl.call(rm::PutSocketType, {int32_t(r.protocol)});
    ctl.call(rm::PutOutputType, {int32_t(r.outputForm)});
    ctl.call(rm::PutFPS, {int32_t(r.frameRate)});
    return ok;
}

bool PanePool::startPane(int slot, Node& node, int channel, int targetPosition) {
    NodeRecord& r = node.record;
    const size_t c = static_cast<size_t>(channel - 1);
    Pane& p = at(slot);
    // The slot is written before any check, so that failedStart clears it the same way whether or
    // not the control exists.
    r.viewSlot[c] = slot;
    if (!p.control) return false;
    // While busy is set, the pane does not count as free in putOnScreen's searches.
    p.busy = true;
    com::DispatchProxy ctl = proxy(slot);
    if (p.kind == PaneKind::Mjpeg) {
        // The MJPEG pane takes over the target position's ViewNum, rectangle and visibility, hides
        // the position's own pane, and enters itself in the screen array so that slotAt(target)
        // now returns it.
        ctl.put(rp::ViewNum, int16_t(targetPosition + 1));
        // Over the target: its rectangle, its place in the screen array.
        const bool targetShown = pane(targetPosition).shown;
        place(slot, pane(targetPosition).rect);
        show(slot, targetShown);
        show(targetPosition, false);
        screen_.screenArray[static_cast<size_t>(targetPosition)] = static_cast<uint8_t>(slot);
    }
    bool ok = configureControl(slot, r, channel);
    // The audio branch is chosen when the control starts, so it is set first.
    if (options_.audioHardware) {
        const bool speaker = r.speakerEnabled != 0;
        ctl.put(p.kind == PaneKind::Mpeg4 ? int32_t(vp::EnableAudio) : int32_t(rp::EnableAudio),
                speaker);
        // A channel with its speaker enabled starts at the volume of the current mute state.
        if (speaker) setVolume(slot, muted());
    }
    // Preview runs only if configuration succeeded.
    ok = ok && ctl.call(p.kind == PaneKind::Mpeg4 ? int32_t(vm::Preview) : int32_t(rm::Preview), {})
                   .toBool();
    p.busy = false;
    // On failure the pane gets no node; the caller runs failedStart to clear the slot and the
    // displayed flag.
    if (!ok) return false;
    p.node = &node;
    p.channel = channel;
    r.displayed[c] = 1;
    // A successful start clears any earlier lost-connection mark for this channel.
    node.runtime.connectionLost[c] = false;
    return true;
}

void PanePool::failedStart(int slot, Node& node, int channel) {
    const size_t c = static_cast<size_t>(channel - 1);
    node.record.viewSlot[c] = -1;
    node.record.displayed[c] = 0;
    Pane& p = at(slot);
    p.node = nullptr;
    p.channel = 0;
    p.busy = false;
    // Without a control, a line on stderr names the viewer class or receiver identifier that was
    // expected.
    if (!p.control) {
        std::fprintf(
            stderr, "Vantrel: no control class %s is registered\n",
            p.kind == PaneKind::Mpeg4 ? viewer_ids::kViewerClassName : receiver_ids::kReceiverProgId);
    }
    // A receiver that did not start must not keep covering the position.
    if (p.kind == PaneKind::Mjpeg) givePositionBack(slot);
}

void PanePool::givePositionBack(int mjpegSlot) {
    for (int p = 0; p < kPositions; ++p) {
        if (slotAt(p) != mjpegSlot) continue;
        const Pane& m = pane(mjpegSlot);
        // The own pane takes back the MJPEG pane's rectangle and visibility before the MJPEG pane
        // is hidden, and the array entry reverts to p.
        place(p, m.rect);
        show(p, m.shown);
        show(mjpegSlot, false);
        screen_.screenArray[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
    }
}

bool PanePool::stopControl(int index) {
    com::DispatchProxy c = proxy(index);
    if (!c.target()) return false;
    // Returns the control's own result for Stop or CloseGraph, or false when there is no control.
    return c
        .call(pane(index).kind == PaneKind::Mpeg4 ? int32_t(vm::Stop) : int32_t(rm::CloseGraph), {})
        .toBool();
}

void PanePool::disconnect(int slot) {
    if (!isPaneSlot(slot)) return;
    Pane& p = at(slot);
    // Any reconnect timer and message are cleared first, so a pending retry cannot restart the
    // channel once it is stopped.
    if (p.reconnectArmed) timers_.stop(kReconnectTimer + slot);
    p.reconnectArmed = false;
    if (p.reconnectReason) host_.showPaneMessage(slot, messageArea(slot), "");
    p.reconnectReason = 0;
    // busy is set around the stop, so the pane is not taken as free in the meantime.
    p.busy = true;
    stopControl(slot);
    p.busy = false;
    // The node is kept for the tree refresh after the pane lets go of it; a null node finds no
    // position and refreshes nothing.
    Node* node = p.node;
    if (node && p.channel >= 1) {
        const size_t c = static_cast<size_t>(p.channel - 1);
        node->record.displayed[c] = 0;
        node->record.viewSlot[c] = -1;
        node->runtime.connectionLost[c] = false;
    }
    p.node = nullptr;
    p.channel = 0;
    if (p.kind == PaneKind::Mjpeg) givePositionBack(slot);
    refresh(node);
    // A selected pane now has no node, so select clears the selection and the frame.
    if (selected_ == slot) select(slot);
}

void PanePool::disconnectChannel(int nodePosition, int channel) {
    if (!nodes_.valid(nodePosition) || channel < 1 || channel > kMaxChannels) return;
    Node& node = nodes_.at(nodePosition);
    const int slot = node.record.viewSlot[static_cast<size_t>(channel - 1)];
    // Only a pane that still points at this node is disconnected, so a stale viewSlot cannot stop
    // another node's pane.
    if (isPaneSlot(slot) && pane(slot).node == &node) disconnect(slot);
}

bool PanePool::stopChannel(int position, const Node& node, int channel) {
    const int slot = node.record.viewSlot[static_cast<size_t>(channel - 1)];
    // Both paths return true; a channel not served by a screen pane needs no stop here.
    if (isPaneSlot(slot) && pane(slot).node == &node) {
        disconnectChannel(position, channel);
        return true;
    }
    // Hidden recorders come with the recording manager; nothing else runs.
    return true;
}

// ---- single mode, selection ----------------------------------------------

void PanePool::togglePane(int slot) {
    // Ignored in full screen, for slots off screen and for panes not running. From a multi mode
    // the slot is selected and shown alone; from single mode the layout returns to lastMultiMode_.
    if (!isPaneSlot(slot) || fullScreen() || !running(slot)) return;
    if (mode() != 1) {
        selected_ = slot;
        layout(1);
    } else {
        layout(lastMultiMode_);
    }
}

void PanePool::select(int slot) {
    // A slot is selectable only while running with a node. The host gets the slot, the node's list
    // position, and whether the node's user is "guest"; anything else clears the selection and
    // reports -1, -1.
    if (isPaneSlot(slot) && running(slot) && at(slot).node) {
        selected_ = slot;
        const Pane& p = pane(slot);
        // The frame is drawn only around a visible pane.
        host_.showSelectionFrame(p.shown ? std::optional<Rect>(p.rect) : std::nullopt);
        host_.selectionChanged(slot, nodePosition(p.node), p.node->record.user == "guest");
        return;
    }
    selected_ = -1;
    host_.showSelectionFrame(std::nullopt);
    host_.selectionChanged(-1, -1, false);
}

// ---- captions and audio ----------------------------------------------------

bool PanePool::captionSwitch(CaptionSwitch which) const {
    // CaptionSwitch follows menu order, and kCaptionInfoIndex maps it to a captionInfo element:
    // FPS is element 2, Channel 0, Video Size 1 and Event 3.
    return screen_.captionInfo[kCaptionInfoIndex[static_cast<size_t>(which)]] != 0;
}

uint8_t PanePool::captionMask() const {
    // The mask starts at kCaptionBase and ORs in the bit of each switch that is on; FPS and Event
    // on give 0x40 | 32 | 16 = 0x70.
    uint8_t mask = kCaptionBase;
    for (size_t i = 0; i < kCaptionBits.size(); ++i)
        if (captionSwitch(static_cast<CaptionSwitch>(i))) mask |= kCaptionBits[i];
    return mask;
}

void PanePool::sendCaption(int index, uint8_t value) {
    com::DispatchProxy c = proxy(index);
    if (!c.target()) return;
    c.put(pane(index).kind == PaneKind::Mpeg4 ? int32_t(vp::CaptionData) : int32_t(rp::CaptionData),
          int16_t(value));
}

void PanePool::sendCaptionsToScreen(uint8_t value) {
    // Sent to whatever pane sits at each position, so an MJPEG pane laid over a position gets it
    // and the own pane hidden under it does not.
    for (int p = 0; p < kPositions; ++p)
        sendCaption(slotAt(p), value);
}

void PanePool::toggleCaptionSwitch(CaptionSwitch which) {
    int32_t& on = screen_.captionInfo[kCaptionInfoIndex[static_cast<size_t>(which)]];
    on = on ? 0 : 1;
    // Captions already on screen change at once; with captions off, the new switch takes effect
    // the next time they are shown.
    if (captionsShown()) sendCaptionsToScreen(captionMask());
}

void PanePool::toggleCaptions() {
    sendCaptionsToScreen(captionsShown() ? 0 : captionMask());
    screen_.captionDisplay = captionsShown() ? 1 : 0;
}

void PanePool::setVolume(int index, bool mutedNow) {
    com::DispatchProxy c = proxy(index);
    if (!c.target()) return;
    // 0 is full volume and kMutedVolume the muted level; MPEG-4 takes it as a property, the
    // receiver through a method call.
    const int32_t volume = mutedNow ? kMutedVolume : 0;
    if (pane(index).kind == PaneKind::Mpeg4) {
        c.put(vp::ListenAudioVolume, volume);
    } else {
        c.call(rm::PutListenAudioVolume, {volume});
    }
}

void PanePool::toggleMute() {
    // Only the selected pane's volume changes now; other panes take the stored mute state when
    // they start or when a drop re-applies it.
    if (selected_ >= 0) setVolume(selected_, !muted());
    screen_.mute = muted() ? 0 : 1;
}

// ---- timers ------------------------------------------------------------------

void PanePool::timerFired(int id) {
    // Each screen slot has its own reconnect timer, numbered kReconnectTimer + slot.
    if (id >= kReconnectTimer && id < kReconnectTimer + 2 * kPositions) {
        reconnectNow(id - kReconnectTimer);
        return;
    }
    switch (id) {
        case kClockTimer:
            clockTick();
            break;
        case kStorageTimer:
            // Re-armed each time, so a slow check never runs twice at once.
            timers_.stop(kStorageTimer);
            if (onStorageTimer) onStorageTimer();
            // The next check comes 5.5 s after the handler returns.
            timers_.start(kStorageTimer, 5500);
            break;
        case kSegmentTimer:
            if (onSegmentTimer) onSegmentTimer();
            break;
        case kScheduleTimer:
            if (onScheduleTimer) onScheduleTimer();
            break;
        default:
            break;
    }
}

void PanePool::clockTick() {
    const std::tm now = localTime();
    if (onTimeText) onTimeText(timeBarText(now));
    if (onWeekday) onWeekday(weekdayBit(now));
    if (!settings_.enableTimeSync) return;
    // Starting from 0, the counter climbs to timeSyncSeconds and the tick that finds it there
    // sends the time and resets it. With timeSyncSeconds 2, ticks 1 and 2 count and tick 3 sends.
    if (syncCount_ != settings_.timeSyncSeconds) {
        ++syncCount_;
        return;
    }
    syncCount_ = 0;
    const std::string text = cameraClockText(now);
    for (int p = 0; p < kPositions; ++p) {
        const int slot = slotAt(p);
        // Only MPEG-4 panes on screen in state 1 get the camera clock; positions covered by MJPEG
        // panes are skipped.
        if (slot >= kPositions || state(slot) != 1) continue;
        proxy(slot).call(vm::PutCamCtlStringEx, {int32_t(1), int16_t(0x4000), text, int16_t(7)});
    }
}

// ---- warnings and reconnection ---------------------------------------------

void PanePool::controlEvent(int index, int32_t dispid, std::span<const com::Variant> args) {
    if (index < 0 || index >= kPoolSize) return;
    // Every event reaches onControlEvent first. A connection error starts reconnection only for a
    // screen slot that carries a channel.
    if (onControlEvent) onControlEvent(index, dispid, args);
    const int reason = connectionErrorReason(pane(index).kind, dispid, args);
    // Hidden recorders stop with a message, which is recording's part.
    if (reason && isPaneSlot(index) && pane(index).node) reconnectPane(index, reason);
}

void PanePool::reconnectPane(int slot, int reason) {
    Pane& p = at(slot);
    // A pane already reconnecting ignores further errors until reconnectNow or disconnect clears
    // its reason.
    if (p.reconnectReason) return;
    stopControl(slot);
    if (onPaneLost) onPaneLost(slot);
    if (p.node && p.channel >= 1) p.node->runtime.connectionLost[size_t(p.channel - 1)] = true;
    refresh(p.node);
    const int warning = warningSlotOf(reason);
    // warningSlotOf gives a 1-based entry into the warning texts. Reasons 2 and 3 add the
    // reconnecting text, and the others add the click-to-cancel text.
    std::string text = settings_.warnings[static_cast<size_t>(warning - 1)] + "\n";
    text += texts_.text(reason == 2 || reason == 3 ? texts::kReconnecting : texts::kClickToCancel);
    host_.showPaneMessage(slot, messageArea(slot), text);
    p.reconnectReason = reason;
    // Reasons 1 and 5 arm no timer, so the pane waits for the operator.
    if (reason != 1 && reason != 5) {
        timers_.start(kReconnectTimer + slot, kReconnectMs);
        p.reconnectArmed = true;
    }
}

void PanePool::reconnectNow(int slot) {
    Pane& p = at(slot);
    // The timer is stopped on arrival and is armed again only through reconnectPane.
    timers_.stop(kReconnectTimer + slot);
    p.reconnectArmed = false;
    const int reason = p.reconnectReason;
    // No reason means the reconnection was already cleared, for example by disconnect.
    if (!reason) return;
    p.reconnectReason = 0;
    host_.showPaneMessage(slot, messageArea(slot), "");
    Node* node = p.node;
    if (!node || p.channel < 1) return;
    const size_t c = static_cast<size_t>(p.channel - 1);
    // A channel no longer displayed is only marked connected again; nothing is restarted.
    if (!node->record.displayed[c]) {
        node->runtime.connectionLost[c] = false;
        refresh(node);
        return;
    }
    // A recording channel is restarted through restartRecording instead of a plain Preview.
    if (node->record.recording[c] && restartRecording) {
        // A failed start gives the pane up, so there is nothing to retry.
        if (restartRecording(slot)) {
            node->runtime.connectionLost[c] = false;
            sendCaption(slot, captionsShown() ? captionMask() : 0);
        }
        refresh(node);
        return;
    }
    // Preview uses the configuration already in the control; address and login are not sent again.
    const bool ok =
        proxy(slot)
            .call(p.kind == PaneKind::Mpeg4 ? int32_t(vm::Preview) : int32_t(rm::Preview), {})
            .toBool();
    if (!ok) {
        // Still unreachable: wait and try again, as for a lost connection.
        reconnectPane(slot, reason);
        return;
    }
    node->runtime.connectionLost[c] = false;
    sendCaption(slot, captionsShown() ? captionMask() : 0);
    refresh(node);
}

void PanePool::cancelReconnect(int slot) {
    if (!isPaneSlot(slot)) return;
    Pane& p = at(slot);
    // reconnectReason stays set, so reconnectPane keeps ignoring further errors on this pane.
    if (p.reconnectArmed) timers_.stop(kReconnectTimer + slot);
    p.reconnectArmed = false;
    // The pane stays lost (and keeps its channel) until it is disconnected.
    host_.showPaneMessage(slot, messageArea(slot), "");
}

}  // namespace vtl::manager
