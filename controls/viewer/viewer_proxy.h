#pragma once
// The host's typed view of a view control, one member per row of the
// control's member table, so the manager reads `view.Preview()` while every
// call crosses the control's dispatch boundary by DISPID.

#include <string>

#include "controls/viewer/viewer_ids.h"
#include "platform/com/dispatch.h"

namespace vtl::viewer {

class ViewerProxy : public com::DispatchProxy {
  public:
    using DispatchProxy::DispatchProxy;
    VTL_CONTROL_PROXY(VTL_VIEWER_PROPERTIES, VTL_VIEWER_METHODS)
};

}  // namespace vtl::viewer
