#pragma once
// What a drag between the node tree and the panes carries.

namespace vtl::manager::ui {

// A channel item: "node channel" (list position, 1…4).
inline constexpr char kChannelMime[] = "application/x-vantrel-channel";
// A running pane: its view slot.
inline constexpr char kPaneMime[] = "application/x-vantrel-pane";

}  // namespace vtl::manager::ui
