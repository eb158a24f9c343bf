// A tiny control for the host's tests, built as a module of its own folder
// (no program lists it): a square of one colour with one property
// ("Colour"), one method ("Ping"(count)) and one event ("Pong"(index,
// text)), which it fires from a thread of its own as real controls do.

#include <QPainter>
#include <QWidget>

#include <thread>

#include "platform/com/dispatch.h"
#include "platform/com/module.h"
#include "platform/qt/control_widget.h"

namespace vtl::ctlhost::test {

using com::operator""_guid;

// Paints the shared colour value each time it repaints, so a Colour change needs only an update().
class Square final : public QWidget {
  public:
    Square(QWidget* parent, const std::atomic<uint32_t>* colour)
        : QWidget(parent), colour_(colour) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        const uint32_t bgr = colour_->load();
        // The value is read as 0x00BBGGRR: the low byte is red, so 0x0000FF paints red.
        QPainter(this).fillRect(rect(), QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
    }

  private:
    const std::atomic<uint32_t>* colour_;
};

class ColourSquare final
    : public com::ComObject<com::Dispatch, com::EventSource, com::ControlWindow> {
  public:
    ColourSquare() {
        map_.property(
                1, "Colour", [this] { return com::Variant(com::Colour{colour_.load()}); },
                [this](const com::Variant& v) {
                    // Stored atomically because the paint code reads it from the same atomic.
                    // There is no widget to repaint before the window is created.
                    colour_ = v.toColour().value;
                    if (QWidget* widget = slot_.widget()) widget->update();
                })
            .method(2, "Ping", 1,
                    [this](std::span<const com::Variant> args) {
                        const int count = args[0].toInt32();
                        // A count outside 0..100 is refused with a false result, not an error.
                        if (count < 0 || count > 100) return com::Variant(false);
                        // The previous burst is joined before a new thread is assigned, because
                        // assigning over a joinable std::thread would terminate the program.
                        if (worker_.joinable()) worker_.join();
                        // Fires count Pong events from this thread, for example (0, "ping 0") and
                        // then (1, "ping 1") for count 2.
                        worker_ = std::thread([this, count] {
                            for (int i = 0; i < count; ++i)
                                sinks_.fire(1, {com::Variant(int32_t(i)),
                                                com::Variant("ping " + std::to_string(i))});
                        });
                        return com::Variant(true);
                    })
            .event(1, "Pong", 2);
    }
    ~ColourSquare() override {
        // Waits for a running burst so the thread does not outlive the sinks and colour it uses.
        if (worker_.joinable()) worker_.join();
    }

    com::Result invoke(int32_t dispid, com::DispatchKind kind, std::span<const com::Variant> args,
                       com::Variant* result) override {
        return map_.invoke(dispid, kind, args, result);
    }
    std::vector<com::DispatchMember> members() const override { return map_.members(); }
    com::Result advise(com::EventSink* sink) override { return sinks_.advise(sink); }
    com::Result unadvise(com::EventSink* sink) override { return sinks_.unadvise(sink); }

    com::Result CreateControlWindow(void* parent, void** window) override {
        if (!window) return com::E_POINTER;
        *window = slot_.create(parent);
        // A null window from the slot is reported as a failure.
        return *window ? com::S_OK : com::E_FAIL;
    }
    void DestroyControlWindow() override { slot_.destroy(); }
    // Only a window of its own.
    com::Result CreateHidden(std::shared_ptr<com::Poster>) override { return com::E_NOTIMPL; }
    // No graph, so no filter pages.
    com::Result GetGraph(com::Unknown** graph) override {
        // The output is cleared even though the call is refused.
        if (graph) *graph = nullptr;
        return com::E_NOTIMPL;
    }

  private:
    com::DispatchMap map_;
    com::EventSinks sinks_;
    std::atomic<uint32_t> colour_{0x808080};
    qt::WidgetSlot slot_{[this](QWidget* parent) { return new Square(parent, &colour_); }};
    std::thread worker_;
};

constexpr com::Guid kCategory[] = {"{6B2C0007-0000-4000-8000-0000000000C0}"_guid};
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<ColourSquare>("{6B2C0007-0000-4000-8000-0000000000A1}"_guid, "Colour Square", 0,
                                 kCategory),
};
constexpr com::ModuleInfo kModule{
    com::kModuleAbiVersion, "CtlHostTestControls", nullptr, 0, nullptr, 0};

}  // namespace vtl::ctlhost::test

// Registers the module and its class table with the registry under the name that the test's
// "created" line shows.
VTL_MODULE(vtl::ctlhost::test::kModule, vtl::ctlhost::test::kClasses)
