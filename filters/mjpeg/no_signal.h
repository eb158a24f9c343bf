#pragma once
// The pictures shown for a camera without video signal: black with NO SIGNAL
// in light grey in the middle, as baseline JPEGs of the sizes of resolution
// codes 0 to 2. Made once a process, on first use.

#include <cstdint>
#include <span>

namespace vtl::mjpeg {

// Empty for code 3 and unknown codes (the last picture stays then).
std::span<const uint8_t> noSignalPicture(int resolutionCode);

}  // namespace vtl::mjpeg
