#include "platform/graph/system_clock.h"

#include <time.h>

namespace vtl::graph {

Result SystemReferenceClock::GetTime(ReferenceTime* time) {
    if (!time) return com::E_POINTER;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *time = ReferenceTime{ts.tv_sec} * kUnitsPerSecond + ts.tv_nsec / 100;
    return com::S_OK;
}

}  // namespace vtl::graph
