#pragma once
// How a host gives a control its window: the one interface a container asks
// every control for, whether it shows a pane or records hidden.
//
// A host with a user interface asks for the control's window inside a cell
// of its own (both are toolkit widgets: QWidget* in our hosts, which use the
// typed hook in platform/qt/control_widget.h). A host without a visible pane
// (a hidden recorder, a headless test) gives the control a Poster of its own
// thread instead. Until one of the two succeeds the control has no window and
// its start methods refuse.
//
// Life of the window: the host calls CreateControlWindow with the cell it
// gives the control, and DestroyControlWindow before it releases the control
// or deletes that cell. A control must still cope with the cell going first
// (the toolkit deletes children with their parent). All calls run on the
// host's thread.
//
// A host that offers settings pages asks for the control's own pages
// (SpecifyPropertyPages on the control) and for its graph (GetGraph), whose
// filters and pins name theirs.

#include <memory>

#include "platform/com/host_thread.h"
#include "platform/com/unknown.h"

namespace vtl::com {

class ControlWindow : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C40-0000-4000-8000-000000000001}"_guid;
    // The control's window in `window`, a child of `parent` filling it as the
    // host sizes it; the same window when called again. E_UNEXPECTED when the
    // control already runs hidden, E_NOTIMPL in a build without the user
    // interface, E_FAIL when the window cannot be made.
    virtual Result CreateControlWindow(void* parent, void** window) = 0;  // slot 3
    virtual void DestroyControlWindow() = 0;                              // slot 4
    // Without a window: messages and events run on `poster`'s thread.
    virtual Result CreateHidden(std::shared_ptr<Poster> poster) = 0;  // slot 5
    // The media graph the control built (a graph::Graph), so that a host can
    // show the settings pages its filters and pins name; E_NOTIMPL for a
    // control without one, E_UNEXPECTED before it has built it.
    virtual Result GetGraph(Unknown** graph) = 0;  // slot 6
};

// Control side: where a control keeps its one window. The toolkit glue
// implements it (platform/qt/control_widget.h); a build without the user
// interface has none.
class WindowSlot {
  public:
    virtual ~WindowSlot() = default;
    // The window made by the slot's factory inside `parent`, or the one that
    // still exists; null when the factory fails.
    virtual void* create(void* parent) = 0;
    virtual bool exists() const = 0;
    virtual void destroy() = 0;
};

}  // namespace vtl::com
