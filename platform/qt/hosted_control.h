#pragma once
// One control a Qt host embeds: created from the module registry by class
// id or registered name, its events delivered on the UI thread to one
// handler, its window a widget of the host's (or none, for a hidden
// recorder). Every host of controls uses this one piece.

#include <QWidget>

#include <functional>
#include <span>
#include <string>

#include "platform/com/control_window.h"
#include "platform/com/dispatch.h"
#include "platform/com/registry.h"

namespace vtl::qt {

class HostedControl {
  public:
    using EventHandler = std::function<void(int32_t dispid, std::span<const com::Variant> args)>;

    HostedControl();
    // Stops the events (also those still on their way), destroys the
    // control's window and releases the control.
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // By class id "{...}" or registered name. False with the reason in
    // `error` when there is no such class, it cannot be made or it has no
    // dispatch table.
    bool create(const std::string& id, std::string* error);
    // Events from now on go to `handler`, on the UI thread.
    void listen(EventHandler handler);

    const com::ComPtr<com::Dispatch>& dispatch() const { return dispatch_; }
    const com::RegisteredClass& registered() const { return class_; }
    // The control's widget inside `parent`; null when it has none.
    QWidget* createWindow(QWidget* parent);
    // Without a window, for hidden recorders.
    bool createHidden();

  private:
    class Sink;
    com::RegisteredClass class_;
    com::ComPtr<com::Dispatch> dispatch_;
    com::ComPtr<com::EventSource> events_;
    com::ComPtr<Sink> handler_;
    com::ComPtr<com::EventSink> forwarder_;
    com::ComPtr<com::ControlWindow> window_;
};

}  // namespace vtl::qt
