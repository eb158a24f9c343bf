#pragma once
// How a host gives a control its window. A Qt host asks for the widget
// (created on the UI thread, a child of the host's widget); a host without a
// visible pane (a hidden recorder, a headless test) gives the control a
// Poster of its own thread instead. Until one of the two is called the
// control has no window and its start methods refuse.

#include <memory>

#include "platform/com/host_thread.h"
#include "platform/com/unknown.h"

namespace vtl::viewer {

using com::operator""_guid;

class ControlWindow : public com::Unknown {
  public:
    static constexpr com::Guid kIid = "{0D1B5A00-0000-4000-8000-0000000000A0}"_guid;
    // On the Qt UI thread: the control's widget (a QWidget*) in `widget`,
    // owned by `parentWidget` (a QWidget*, may be null: then by the caller).
    // E_NOTIMPL in a build without the user interface.
    virtual com::Result CreateWidget(void* parentWidget, void** widget) = 0;  // slot 3
    // Without a widget: messages and events run on `poster`'s thread.
    virtual com::Result CreateHidden(std::shared_ptr<com::Poster> poster) = 0;  // slot 4
};

}  // namespace vtl::viewer
