#pragma once
// Registry categories and merits of media-graph components.

#include <cstdint>

#include "platform/com/guid.h"

namespace vtl::graph {

using com::operator""_guid;

// Filters that graph building may use (and every filter a module offers).
constexpr com::Guid kCategoryFilters = "{083863F1-70DE-11D0-BD40-00A0C911CE86}"_guid;
constexpr com::Guid kCategoryAudioCompressors = "{33D9A761-90C8-11D0-BD43-00A0C911CE86}"_guid;
constexpr com::Guid kCategoryAudioInputDevices = "{33D9A762-90C8-11D0-BD43-00A0C911CE86}"_guid;

// Automatic graph building tries only classes above kMeritDoNotUse, highest first.
constexpr uint32_t kMeritPreferred = 0x800000;
constexpr uint32_t kMeritNormal = 0x600000;
constexpr uint32_t kMeritUnlikely = 0x400000;
constexpr uint32_t kMeritDoNotUse = 0x200000;

}  // namespace vtl::graph
