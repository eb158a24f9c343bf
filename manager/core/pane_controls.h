#pragma once
// The members of the two pane controls that the manager calls, by DISPID:
// the MPEG-4 view control and the motion-JPEG receiver control. The pane
// logic never calls a control any other way, so tests drive it with fake
// dispatch tables.

#include <cstdint>

#include "controls/receiver/receiver_ids.h"
#include "controls/viewer/viewer_ids.h"

namespace vtl::manager {

namespace viewer_ids = vtl::viewer;
namespace receiver_ids = vtl::receiver;

}  // namespace vtl::manager
