#pragma once
// The address and account a new view control starts with: the streamers'
// guest account on their usual address, unless section "OrvViewerCtrl" of
// the suite's settings file says otherwise.

#include <cstdint>

#include "common/device_defaults.h"

namespace vtl::viewer {

constexpr int32_t kDefaultPort = 1852;

inline common::DeviceDefaults loadViewerDefaults() {
    return common::loadDeviceDefaults("OrvViewerCtrl", {"192.168.1.11", "guest", "guest"});
}

}  // namespace vtl::viewer
