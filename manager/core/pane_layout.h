#pragma once
// Where the panes of each split mode go: the rectangles of the normal window
// and of full screen, the single-mode rectangle by stream width, and the
// recording indicator's corner.

#include <optional>
#include <vector>

namespace vtl::manager {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
};

// The video area of the normal window, in window coordinates.
inline constexpr Rect kVideoArea{46, 94, 720, 480};
inline constexpr int kIndicatorSize = 32;

// The rectangles of positions 0…n−1 of multi-pane mode 2…7, in the normal
// window, or in full screen on a monitor of `monitor` (window coordinates,
// origin at the monitor's corner). Empty for any other mode.
std::vector<Rect> multiPaneRects(int mode, std::optional<Size> monitor = std::nullopt);

enum class PaneKind { Mpeg4, Mjpeg };

// What runs in the pane shown alone: its kind and its stream width, 0 when
// the pane is idle.
struct SinglePane {
    PaneKind kind = PaneKind::Mpeg4;
    int streamWidth = 0;
};

// The single-mode rectangle in the normal window, or in full screen: sizes
// as fractions of the skin size, centred on the monitor.
Rect singlePaneRect(SinglePane pane, std::optional<Size> monitor = std::nullopt,
                    Size skin = {1024, 768});

// The recording indicator in the pane's lower right corner.
Rect indicatorRect(const Rect& pane);

}  // namespace vtl::manager
