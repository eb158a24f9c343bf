#pragma once
// The main window's pool of 64 controls and the screen they make: which
// control shows at which pane position in which split mode, putting a
// channel on screen and taking it off, selection, captions, mute, full
// screen, pane warnings and the reconnection of lost panes.
//
// Controls are reached only through their dispatch tables (the two kinds'
// DISPIDs are in pane_controls.h); the windows around them through
// PaneHost; time through TimerService. Everything runs on the UI thread.

#include <array>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "manager/core/node_file.h"
#include "manager/core/node_registry.h"
#include "manager/core/node_tree_model.h"
#include "manager/core/pane_layout.h"
#include "manager/core/settings.h"
#include "manager/core/texts.h"
#include "platform/com/dispatch.h"

namespace vtl::manager {

inline constexpr int kPositions = 16;
inline constexpr int kPoolSize = 64;
// Pool indexes: MPEG-4 panes 0…15 (view slots), MJPEG panes 16…31 (view
// slots), MJPEG recorders 32…47, MPEG-4 recorders 48…63.
inline constexpr int kFirstMjpegPane = 16;
inline constexpr int kFirstMjpegRecorder = 32;
inline constexpr int kFirstMpeg4Recorder = 48;

PaneKind kindOfIndex(int index);

// Periodic and one-shot timers of the main window, by id.
class TimerService {
  public:
    virtual ~TimerService() = default;
    virtual void start(int id, int periodMs) = 0;
    virtual void stop(int id) = 0;
    // Runs the timer's work once, soon, from the event loop.
    virtual void post(int id) = 0;
};

// The windows around the controls: the panes' places, the selection frame,
// the message windows, the node tree and message boxes.
class PaneHost {
  public:
    virtual ~PaneHost() = default;
    virtual void placePane(int slot, const Rect& rect) = 0;
    virtual void showPane(int slot, bool shown) = 0;
    virtual void placeIndicator(int slot, const Rect& rect) = 0;
    // The frame of four thin bars around `pane`, or none.
    virtual void showSelectionFrame(std::optional<Rect> pane) = 0;
    // The camera control panel for the selected pane, or none (`slot` −1).
    virtual void selectionChanged(int slot, int nodePosition, bool guest) = 0;
    // The pane's message window over `area`, or none when `text` is empty.
    virtual void showPaneMessage(int slot, const Rect& area, const std::string& text) = 0;
    // The images of a node's channel items changed.
    virtual void refreshNode(int nodePosition) = 0;
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
};

enum class PutSource { Drop, DoubleClick, CameraButton };
enum class PutOutcome { Started, AlreadyShown, Ignored, StartFailed, ScreensFull };
// Caption switches in menu order (commands 32771…32774).
enum class CaptionSwitch { Fps = 0, Channel = 1, VideoSize = 2, Event = 3 };

struct PoolOptions {
    bool audioHardware = true;
    Size skin{1024, 768};
};

class PanePool final : public ChannelControl {
  public:
    // Timer ids: the main window's four, then one reconnect timer per pane.
    static constexpr int kClockTimer = 0, kStorageTimer = 1, kSegmentTimer = 3, kScheduleTimer = 4,
                         kReconnectTimer = 100;
    static constexpr int kReconnectMs = 4000;

    // `controls` holds the 64 controls in pool order; a null entry is a
    // control whose class is not registered.
    PanePool(std::array<com::ComPtr<com::Dispatch>, kPoolSize> controls, NodeList& nodes,
             NodeFileSettings& screen, const Settings& settings, const TextLookup& texts,
             PaneHost& host, TimerService& timers, PoolOptions options = {});

    // Start-up: every control's first settings, the stored screen checked,
    // captions and the saved mode applied, displayed channels started again.
    void start();
    // Shutdown: every running control stops (before the final save).
    void stopAll();

    // Lays out mode 1…7 (false, nothing changed, for any other). In single
    // mode `singleWidth` > 0 replaces the shown control's stream width.
    bool layout(int mode, int singleWidth = 0);
    int mode() const { return static_cast<int>(screen_.divideNum); }

    PutOutcome putOnScreen(int nodePosition, int channel, PutSource source, int dropPosition = -1);
    // Stops the control in `slot` (0…31) and frees its pane.
    void disconnect(int slot);
    void disconnectChannel(int nodePosition, int channel);
    // ChannelControl, for deleting a node: its shown channels are disconnected.
    bool stopChannel(int position, const Node& node, int channel) override;

    // A double-click on the pane of `slot`: single mode and back.
    void togglePane(int slot);
    void select(int slot);
    int selected() const { return selected_; }

    void toggleCaptionSwitch(CaptionSwitch which);
    void toggleCaptions();
    uint8_t captionMask() const;
    bool captionsShown() const { return screen_.captionDisplay == 0; }
    bool captionSwitch(CaptionSwitch which) const;

    void toggleMute();
    bool muted() const { return screen_.mute != 0; }

    // Full screen on a monitor of `monitor`, or back to the normal window.
    void setFullScreen(std::optional<Size> monitor);
    bool fullScreen() const { return monitor_.has_value(); }
    void toggleFullScreenLock() { screen_.lockFullScreen = screen_.lockFullScreen ? 0 : 1; }

    // A control event (already on the UI thread).
    void controlEvent(int index, int32_t dispid, std::span<const com::Variant> args);
    // A timer fired.
    void timerFired(int id);
    // A click on the message window of `slot` cancels the pending reconnection.
    void cancelReconnect(int slot);

    // Gives control `index` the node's address, port, channel and account
    // (the settings every start needs); false when the control refuses them.
    bool configureControl(int index, const NodeRecord& record, int channel);

    // Hooks the timers' later work plugs into.
    std::function<void()> onStorageTimer, onSegmentTimer, onScheduleTimer;
    // Recording's part: every control event first; a shown pane that lost
    // its connection (its control already stopped); and the reconnect timer
    // of a pane whose channel records, which starts a new segment instead of
    // live video (false when it could not).
    std::function<void(int index, int32_t dispid, std::span<const com::Variant> args)>
        onControlEvent;
    std::function<void(int slot)> onPaneLost;
    std::function<bool(int slot)> restartRecording;
    std::function<void(const std::string&)> onTimeText;
    std::function<void(int weekdayBit)> onWeekday;
    // Clock of the clock timer: the local time now.
    std::function<std::tm()> localTime;

    // What the panes hold, for the windows and tests.
    struct Pane {
        com::ComPtr<com::Dispatch> control;
        PaneKind kind = PaneKind::Mpeg4;
        bool busy = false;
        Node* node = nullptr;
        int channel = 0;
        int reconnectReason = 0;
        bool reconnectArmed = false;
        Rect rect;
        bool shown = false;
    };
    const Pane& pane(int index) const { return panes_[static_cast<size_t>(index)]; }
    // The control state's low byte (0 stopped … 3 showing and recording).
    int state(int index) const;
    bool running(int index) const { return state(index) != 0; }
    int nodePosition(const Node* node) const;
    // The slot shown at `position`.
    int slotAt(int position) const { return screen_.screenArray[static_cast<size_t>(position)]; }
    int timeSyncCount() const { return syncCount_; }

  private:
    Pane& at(int index) { return panes_[static_cast<size_t>(index)]; }
    com::DispatchProxy proxy(int index) const;

    bool startPane(int slot, Node& node, int channel, int targetPosition);
    void failedStart(int slot, Node& node, int channel);
    void givePositionBack(int mjpegSlot);
    bool stopControl(int index);
    void setVolume(int index, bool mutedNow);
    void sendCaption(int index, uint8_t value);
    void sendCaptionsToScreen(uint8_t value);
    int streamWidth(int index) const;
    void place(int slot, const Rect& rect);
    void show(int slot, bool shown);
    void checkStoredScreen();
    void clockTick();
    void reconnectPane(int slot, int reason);
    void reconnectNow(int slot);
    Node* nodeOf(int slot) { return at(slot).node; }
    void refresh(const Node* node);
    Rect messageArea(int slot) const;

    std::array<Pane, kPoolSize> panes_;
    NodeList& nodes_;
    NodeFileSettings& screen_;
    const Settings& settings_;
    const TextLookup& texts_;
    PaneHost& host_;
    TimerService& timers_;
    const PoolOptions options_;
    std::optional<Size> monitor_;
    int selected_ = -1;
    int lastMultiMode_ = 7;
    int syncCount_ = 0;
    // A missing control class is named once per kind.
    std::array<bool, 2> missingReported_{};
};

// Reason 1…6 of a control event (0 when the event is no connection error).
int connectionErrorReason(PaneKind kind, int32_t dispid, std::span<const com::Variant> args);
// The warning slot 1…7 shown for reason 1…6.
int warningSlotOf(int reason);
// "%Y-%m-%d %a %p %I:%M:%S" in English names, upper-cased.
std::string timeBarText(const std::tm& time);
// Monday 1, Tuesday 2, … Sunday 64.
int weekdayBit(const std::tm& time);
// The camera clock text: the year's two bytes swapped, then month, day,
// hour, minute and second, as 14 upper-case hexadecimal digits.
std::string cameraClockText(const std::tm& time);

}  // namespace vtl::manager
