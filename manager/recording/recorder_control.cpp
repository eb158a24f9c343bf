/*
 * Implements RecorderControl by choosing, for each call, the view control's DISPID when mpeg4()
 * holds and the receiver control's DISPID otherwise, then reading, writing or invoking it through
 * proxy_. Apart from putCaptureFps on a view control, each member checks valid() first, so a pane
 * with no control yields 0 or false, or does nothing. Some calls differ in shape between the two
 * kinds: the receiver takes its event switches and volume as method calls where the view control
 * takes properties, and putCaptureFps and setCameraClock each act for one kind only.
 */
#include "manager/recording/recorder_control.h"

#include "manager/core/pane_controls.h"

namespace vtl::manager {
namespace {
namespace vp = viewer_ids::prop;
namespace vm = viewer_ids::method;
namespace rp = receiver_ids::prop;
namespace rm = receiver_ids::method;
}  // namespace

int RecorderControl::state() const {
    if (!valid()) return 0;
    // The two kinds keep their state in different properties; masking with 0xFF gives both the
    // same 0–3 scale that the recording code compares against.
    return proxy_.get(mpeg4() ? int32_t(vp::OCXState) : int32_t(rp::GraphState)).toInt32() & 0xFF;
}

int RecorderControl::channel() const {
    if (!valid()) return 0;
    return proxy_.get(mpeg4() ? int32_t(vp::Channel) : int32_t(rp::Channel)).toInt32();
}

bool RecorderControl::preview() {
    return valid() &&
           proxy_.call(mpeg4() ? int32_t(vm::Preview) : int32_t(rm::Preview), {}).toBool();
}

bool RecorderControl::previewCapture(const std::string& file) {
    return valid() &&
           proxy_.call(mpeg4() ? int32_t(vm::PreviewCapture) : int32_t(rm::PreviewCapture), {file})
               .toBool();
}

bool RecorderControl::capture(const std::string& file) {
    return valid() &&
           proxy_.call(mpeg4() ? int32_t(vm::Capture) : int32_t(rm::Capture), {file}).toBool();
}

bool RecorderControl::stop() {
    return valid() &&
           proxy_.call(mpeg4() ? int32_t(vm::Stop) : int32_t(rm::CloseGraph), {}).toBool();
}

void RecorderControl::enableIndex() {
    if (!valid()) return;
    proxy_.put(mpeg4() ? int32_t(vp::EnableSaveIDX) : int32_t(rp::SaveIDX), true);
}

bool RecorderControl::putCaptureFps(int32_t rate) {
    // This returns true before valid() is checked, so a view control passes the caller's success
    // test with no call made.
    if (mpeg4()) return true;
    return valid() && proxy_.call(rm::PutCaptureFPS, {rate}).toBool();
}

void RecorderControl::putEventSettings(bool input, int inputSeconds, bool motion,
                                       int motionSeconds) {
    if (!valid()) return;
    if (mpeg4()) {
        proxy_.put(vp::EnableDIOEvent, input);
        proxy_.put(vp::EnableMotionEvent, motion);
        if (input) proxy_.put(vp::DIOEventPostRecSec, int32_t(inputSeconds));
        if (motion) proxy_.put(vp::MotionEventPostRecSec, int32_t(motionSeconds));
        return;
    }
    // The receiver's switches are methods taking an int 0 or 1. Its post-recording seconds are
    // still properties, written only for a switch that is on, as with the view control.
    proxy_.call(rm::PutEnableDIOEvent, {int32_t(input ? 1 : 0)});
    proxy_.call(rm::PutEnableMotionEvent, {int32_t(motion ? 1 : 0)});
    if (input) proxy_.put(rp::DIOEventPostRecSec, int32_t(inputSeconds));
    if (motion) proxy_.put(rp::MotionEventPostRecSec, int32_t(motionSeconds));
}

void RecorderControl::setVolume(int32_t volume) {
    if (!valid()) return;
    if (mpeg4()) {
        proxy_.put(vp::ListenAudioVolume, volume);
    } else {
        proxy_.call(rm::PutListenAudioVolume, {volume});
    }
}

bool RecorderControl::snapshot(const std::string& file) {
    // Each kind has its own snapshot method and argument list; a missing control returns false.
    if (!valid()) return false;
    if (mpeg4()) return proxy_.call(vm::FileSnapShot, {file}).toBool();
    return proxy_.call(rm::PutSnapShot, {file, int32_t(2)}).toBool();
}

bool RecorderControl::setCameraClock(const std::string& text) {
    // A receiver control returns false here without any call.
    if (!valid() || !mpeg4()) return false;
    return proxy_.call(vm::PutCamCtlStringEx, {int32_t(1), int16_t(0x4000), text, int16_t(7)})
        .toBool();
}

void RecorderControl::enableAudio(bool on) {
    if (!valid()) return;
    proxy_.put(mpeg4() ? int32_t(vp::EnableAudio) : int32_t(rp::EnableAudio), on);
}

}  // namespace vtl::manager
