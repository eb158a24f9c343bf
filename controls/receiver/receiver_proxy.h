#pragma once
// The host's typed view of a receiver control, one member per row of the
// control's member table: the manager reads `camera.Preview()` while every
// call crosses the control's dispatch boundary by DISPID.

#include <string>

#include "controls/receiver/receiver_ids.h"
#include "platform/com/dispatch.h"

namespace vtl::receiver {

class ReceiverProxy : public com::DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    VTL_CONTROL_PROXY(VTL_RECEIVER_PROPERTIES, VTL_RECEIVER_METHODS)
};

}  // namespace vtl::receiver
