#pragma once
// How long the "Preview" pin waits between frames. The interval follows the
// camera's frame rate and shrinks as the queue in front of the pin grows, so
// a backlog drains without visible jumps.

#include <array>
#include <cstdint>

namespace vtl::netsource {

using PacingTable = std::array<int, 21>;  // milliseconds, indexed by queue depth 0..20

PacingTable computePacingTable(uint32_t framesPerSecond);

// The wait before showing a frame whose sequence value is `sequence` when
// the previous one had `previousSequence`: interval × difference, where a
// sequence that went back or jumped far counts as 0 … 20 intervals, so a
// camera restart or wrap never stalls the pin.
int64_t pacingDelayMs(int intervalMs, uint32_t previousSequence, uint32_t sequence);

}  // namespace vtl::netsource
