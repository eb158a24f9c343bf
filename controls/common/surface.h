#pragma once
// A control's window as its headless controller sees it: the Qt widget, or
// nothing for a hidden recorder.

#include <cstdint>

#include "controls/common/caption.h"
#include "controls/common/graph_assembler.h"

namespace vtl::control {

class Surface {
  public:
    virtual ~Surface() = default;
    // The owner handed to the video renderer (a QWidget*), or null.
    virtual void* videoOwner() = 0;
    // Where the picture goes, in the owner's coordinates.
    virtual Rect clientRect() = 0;
    virtual void captionChanged(const CaptionState& caption) = 0;
    virtual void backgroundChanged(uint32_t bgr) = 0;
    virtual void showAboutBox() = 0;
};

// The full-screen keys: Esc leaves full screen, 'F' or 'f' toggles it.
constexpr int kEscapeKey = 0x1B;
constexpr bool togglesFullScreen(int key, bool fullScreen) {
    return key == kEscapeKey ? fullScreen : key == 'F' || key == 'f';
}

}  // namespace vtl::control
