#pragma once
// Notification codes the graph itself and its stock filters use. Filters add
// their own (32771 and up, 0x8002 and up) beside these.

#include <cstdint>

namespace vtl::graph::event {

constexpr int32_t kComplete = 1;  // every renderer reached the end of its stream
constexpr int32_t kUserAbort = 2;
constexpr int32_t kErrorAbort = 3;          // p1: the result that stopped the graph
constexpr int32_t kStreamErrorStopped = 6;  // p1: the result; the stream ended
constexpr int32_t kVideoSizeChanged = 10;   // p1: width + height × 65536

}  // namespace vtl::graph::event
