// A control made only from the control kit, for the host's tests: the stock
// test picture through the video renderer, the caption bar showing its one
// property ("Caption"), still pictures by its one method ("Snap"(file)) and
// its one event ("Snapped"(ok)), besides the kit's stock mouse and key events.

#include "controls/common/control_object.h"
#include "controls/common/control_widget.h"
#include "controls/common/member_table.h"
#include "platform/com/module.h"
#include "platform/graph/stock_filters.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::ctlhost::probe {

using com::operator""_guid;

// Property rows name their setter as &Self::..., and Self is defined only inside table(), so these
// lists can be expanded only there.
#define PROBE_PROPERTIES(P) P(1, Caption, std::string, {}, "Caption", &Self::captionSet)
#define PROBE_METHODS(M) M(2, Snap, bool, &Self::Snap)
#define PROBE_EVENTS(E) E(1, Snapped, bool) VTL_CONTROL_STOCK_EVENTS(E)

VTL_CONTROL_IDS(PROBE_PROPERTIES, PROBE_METHODS, PROBE_EVENTS)
VTL_CONTROL_STORAGE(ProbeProperties, PROBE_PROPERTIES)

class ProbeController {
  public:
    using Table = control::MemberTable<ProbeController, ProbeProperties>;
    // Stops the running graph before releasing it; createWindow is what starts it.
    ~ProbeController() {
        graph_.stop();
        graph_.release();
    }

    com::EventSinks& events() { return sinks_; }
    // Host reads and writes of properties go through the shared member table against p_; writes
    // also get *this so a row's setter, such as captionSet for Caption, can run.
    com::DispatchMap dispatchMap() {
        return table().dispatchMap(
            *this, [this](int32_t id) { return table().get(p_, id); },
            [this](int32_t id, const com::Variant& v) { table().put(*this, p_, id, v); });
    }
    std::vector<com::NamedValue> saveProperties() const { return table().save(p_); }
    void loadProperties(std::span<const com::NamedValue> v) { table().load(*this, p_, v); }
    bool persists() const { return table().persists(); }

    // The graph's own state marks the window, so once createWindow has created it a second call is
    // refused.
    bool hasWindow() const { return static_cast<bool>(graph_); }
    // Builds in order: create the graph, add the stock test source, connect it to the legacy video
    // renderer, attach the video to the surface when there is one, show the current caption, then
    // run; any failing step returns false.
    bool createWindow(std::shared_ptr<com::Poster>, control::Surface* surface) {
        static constexpr control::NamedClass kRenderers[] = {
            {graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName}};
        if (hasWindow() || !graph_.create()) return false;
        source_ = control::createFilter(graph::kTestSourceClsid);
        if (!graph_.add(source_.get(), graph::kTestSourceName) ||
            !graph_.connectVideoRenderer(source_.get(), kRenderers))
            return false;
        surface_ = surface;
        if (surface_) graph_.attachVideoWindow(surface_->videoOwner(), surface_->clientRect());
        // Applies whatever Caption was loaded before the window existed, now that a surface can
        // show it.
        captionSet(prop::Caption);
        return graph_.run();
    }
    void sizeChanged() {
        // Without an attached surface there is no video window to move.
        if (surface_) graph_.moveVideoWindow(surface_->clientRect());
    }
    // Runs from the widget's destructor, so the graph stops using the window and surface_ never
    // points at a deleted widget.
    void detachSurface() {
        graph_.detachVideoWindow();
        surface_ = nullptr;
    }

  private:
    // Built once on first use and shared by every instance; Self must be defined right here for
    // the row macros to expand.
    static const Table& table() {
        using Self = ProbeController;
        static const Table rows =
            VTL_CONTROL_TABLE(ProbeProperties, PROBE_PROPERTIES, PROBE_METHODS, PROBE_EVENTS);
        return rows;
    }
    // An empty caption hides the bar; the id argument is ignored because Caption is the only
    // property.
    void captionSet(int32_t) {
        caption_.shown = !p_.Caption.empty();
        caption_.text = p_.Caption;
        if (surface_) surface_->captionChanged(caption_);
    }
    // Fires Snapped with the same result it returns, on success and on failure, so a host can
    // listen instead of checking the return value.
    bool Snap(const std::string& file) {
        const bool ok = graph_.saveStill(file);
        control::fire(sinks_, event::Snapped, ok);
        return ok;
    }

    ProbeProperties p_;
    com::EventSinks sinks_;
    // log_ is declared before graph_ because members are built in declaration order and graph_
    // takes log_ in its initializer.
    os::Log log_{"KitProbe"};
    control::GraphAssembler graph_{log_};
    com::ComPtr<graph::Filter> source_;
    control::Surface* surface_ = nullptr;
    control::CaptionState caption_;
};

class ProbeControl;

// The kit widget that the controller uses as its surface; it passes size changes on and detaches
// on destruction, while the about box and key releases do nothing.
class ProbeWidget final : public control::ControlWidget {
  public:
    ProbeWidget(ProbeControl* control, QWidget* parent);
    ~ProbeWidget() override;
    void showAboutBox() override {}

  protected:
    void keyReleased(int) override {}
    void sizeChanged() override;

  private:
    com::ComPtr<ProbeControl> control_;
};

class ProbeControl final : public control::ControlObject<ProbeController> {
  public:
    ProbeControl()
        : ControlObject("{6B2C0007-0000-4000-8000-0000000000B2}"_guid,
                        std::make_unique<qt::WidgetSlot>([this](QWidget* parent) -> QWidget* {
                            // The widget is the surface createWindow draws into; if the graph
                            // cannot be built the widget is deleted and the slot gets nullptr, and
                            // its destructor still detaches it first.
                            auto* widget = new ProbeWidget(this, parent);
                            if (controller().createWindow(qt::uiPoster(), widget)) return widget;
                            delete widget;
                            return nullptr;
                        }),
                        std::make_unique<ProbeController>()) {}
};

ProbeWidget::ProbeWidget(ProbeControl* control, QWidget* parent)
    : ControlWidget(parent, control->controller().events()), control_(control) {}
ProbeWidget::~ProbeWidget() {
    control_->controller().detachSurface();
}
void ProbeWidget::sizeChanged() {
    control_->controller().sizeChanged();
}

// kClasses registers ProbeControl as "Kit Probe" under this one category, and VTL_MODULE exports
// it with kModule.
constexpr com::Guid kCategory[] = {"{6B2C0007-0000-4000-8000-0000000000C0}"_guid};
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<ProbeControl>("{6B2C0007-0000-4000-8000-0000000000B1}"_guid, "Kit Probe", 0,
                                 kCategory),
};
constexpr com::ModuleInfo kModule{
    com::kModuleAbiVersion, "CtlHostKitProbe", nullptr, 0, nullptr, 0};

}  // namespace vtl::ctlhost::probe

VTL_MODULE(vtl::ctlhost::probe::kModule, vtl::ctlhost::probe::kClasses)
