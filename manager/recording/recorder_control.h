#pragma once
// One pool control as recording sees it: the members of Parts the view
// control and the receiver control name differently, behind one set of
// calls. Everything goes through the control's dispatch table by DISPID.

#include <cstdint>
#include <string>

#include "manager/core/pane_layout.h"
#include "platform/com/dispatch.h"

namespace vtl::manager {

class RecorderControl {
  public:
    RecorderControl(com::ComPtr<com::Dispatch> control, PaneKind kind)
        : proxy_(std::move(control)), kind_(kind) {}

    bool valid() const { return proxy_.target() != nullptr; }
    PaneKind kind() const { return kind_; }
    bool mpeg4() const { return kind_ == PaneKind::Mpeg4; }

    // The state word's low byte: 0 stopped, 1 live, 2 recording, 3 both.
    int state() const;
    int channel() const;

    bool preview();
    bool previewCapture(const std::string& file);
    bool capture(const std::string& file);
    // `Stop` or `CloseGraph`.
    bool stop();
    // `EnableSaveIDX` or `SaveIDX`.
    void enableIndex();
    // Receiver controls only; a view control has no recording rate.
    bool putCaptureFps(int32_t rate);
    // The digital-input switch, the motion switch, then the seconds of each
    // switch that is on.
    void putEventSettings(bool input, int inputSeconds, bool motion, int motionSeconds);
    void setVolume(int32_t volume);
    bool snapshot(const std::string& file);
    // View controls only.
    bool setCameraClock(const std::string& text);
    void enableAudio(bool on);

  private:
    mutable com::DispatchProxy proxy_;
    PaneKind kind_;
};

}  // namespace vtl::manager
