/*
 * Fake COM pane controls plus a fake pane host and timer service for PanePool tests. Each control
 * logs every put and method call as text in the same format that putText and callText build, so a
 * test can compare the exact call sequence. The control also keeps a small state machine: preview,
 * capture, preview-capture and stop move its state value, which a property get then reports. Tests
 * steer it through refuse, previewWorks, props and the onCall hook. The host and timers only
 * record what they were asked to do.
 */
#pragma once
// Fake pane controls and the fake windows and timers around a PanePool:
// every dispatch call is recorded as text, "put 3 = 1" or "call 36()", so a
// test reads the calls and their order.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "manager/core/pane_controls.h"
#include "manager/core/pane_pool.h"

namespace vtl::manager::testing {

// Text values are quoted, so "put 3 = \"1\"" and "put 3 = 1" stay distinguishable.
inline std::string describe(const com::Variant& v) {
    return v.kind() == com::VariantKind::Text ? "\"" + v.toText() + "\"" : v.toText();
}
inline std::string putText(int32_t dispid, const com::Variant& v) {
    return "put " + std::to_string(dispid) + " = " + describe(v);
}
inline std::string callText(int32_t dispid, std::initializer_list<com::Variant> args = {}) {
    std::string s = "call " + std::to_string(dispid) + "(";
    bool first = true;
    for (const auto& a : args) {
        s += (first ? "" : ", ") + describe(a);
        first = false;
    }
    return s + ")";
}

class FakeControl final : public com::ComObject<com::Dispatch> {
  public:
    explicit FakeControl(PaneKind kind) : kind_(kind) {}

    // A get returns state, width or resolution for the control kind's own property ids, otherwise
    // the value last put. An unknown id gives an empty Variant. Every call returns S_OK, so a
    // refusal shows only in the boolean result.
    com::Result invoke(int32_t dispid, com::DispatchKind kind, std::span<const com::Variant> args,
                       com::Variant* result) override {
        const bool mpeg4 = kind_ == PaneKind::Mpeg4;
        if (kind == com::DispatchKind::Get) {
            com::Variant v;
            if (dispid == (mpeg4 ? int32_t(viewer_ids::prop::OCXState)
                                 : int32_t(receiver_ids::prop::GraphState)))
                v = int32_t(state);
            else if (mpeg4 && dispid == viewer_ids::prop::FrameWidth)
                v = int16_t(width);
            else if (!mpeg4 && dispid == receiver_ids::prop::Resolution)
                v = int32_t(resolution);
            else if (auto it = props.find(dispid); it != props.end())
                v = it->second;
            if (result) *result = v;
            return com::S_OK;
        }
        if (kind == com::DispatchKind::Put) {
            // A put with no arguments is still logged, but stores nothing.
            calls.push_back(putText(dispid, args.empty() ? com::Variant() : args[0]));
            if (!args.empty()) props[dispid] = args[0];
            return com::S_OK;
        }
        std::string s = "call " + std::to_string(dispid) + "(";
        for (size_t i = 0; i < args.size(); ++i)
            s += (i ? ", " : "") + describe(args[i]);
        calls.push_back(s + ")");
        // A method whose id is in refuse reports false; preview also fails when previewWorks is
        // off.
        bool ok = !refuse.count(dispid);
        if (dispid == (mpeg4 ? int32_t(viewer_ids::method::Preview)
                             : int32_t(receiver_ids::method::Preview))) {
            ok = ok && previewWorks;
            if (ok) state = 1;
        }
        // Stop (MPEG-4) or CloseGraph (receiver) resets state to 0 only when it succeeds; a
        // refused stop keeps the previous state.
        if (dispid ==
            (mpeg4 ? int32_t(viewer_ids::method::Stop) : int32_t(receiver_ids::method::CloseGraph)))
            state = ok ? 0 : state;
        if (ok && dispid == (mpeg4 ? int32_t(viewer_ids::method::PreviewCapture)
                                   : int32_t(receiver_ids::method::PreviewCapture)))
            state = 3;
        if (ok && dispid == (mpeg4 ? int32_t(viewer_ids::method::Capture)
                                   : int32_t(receiver_ids::method::Capture)))
            state = 2;
        // The receiver takes its channel with its address.
        if (!mpeg4 && dispid == receiver_ids::method::PutAddress && args.size() == 3)
            props[receiver_ids::prop::Channel] = args[2];
        if (onCall) onCall(dispid, args);
        if (result) *result = ok;
        return com::S_OK;
    }
    std::vector<com::DispatchMember> members() const override { return {}; }

    std::vector<std::string> calls;
    // Properties as last put (or set by a test).
    std::map<int32_t, com::Variant> props;
    // Runs after each method call (a test's stand-in for the writer).
    std::function<void(int32_t dispid, std::span<const com::Variant> args)> onCall;
    int state = 0;
    int width = 352;
    int resolution = 1;
    bool previewWorks = true;
    std::set<int32_t> refuse;

  private:
    const PaneKind kind_;
};

// Keeps the last rectangle and visibility per slot, and logs message boxes as "caption: text" in
// call order.
class FakeHost final : public PaneHost {
  public:
    void placePane(int slot, const Rect& rect) override { rects[slot] = rect; }
    void showPane(int slot, bool shown) override { this->shown[slot] = shown; }
    void placeIndicator(int slot, const Rect& rect) override { indicators[slot] = rect; }
    void showSelectionFrame(std::optional<Rect> pane) override { frame = pane; }
    void selectionChanged(int slot, int, bool guest) override {
        panelSlot = slot;
        panelGuest = guest;
    }
    void showPaneMessage(int slot, const Rect&, const std::string& text) override {
        messages[slot] = text;
    }
    void refreshNode(int position) override { refreshed.push_back(position); }
    void messageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }

    std::map<int, Rect> rects, indicators;
    std::map<int, bool> shown;
    std::optional<Rect> frame;
    int panelSlot = -1;
    bool panelGuest = false;
    std::map<int, std::string> messages;
    std::vector<int> refreshed;
    std::vector<std::string> boxes;
};

// running maps each started timer id to its period; stop removes it and post appends to posted.
class FakeTimers final : public TimerService {
  public:
    void start(int id, int periodMs) override { running[id] = periodMs; }
    void stop(int id) override { running.erase(id); }
    void post(int id) override { posted.push_back(id); }
    std::map<int, int> running;
    std::vector<int> posted;
};

}  // namespace vtl::manager::testing
