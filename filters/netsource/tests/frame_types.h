#pragma once
// Frame queues in tests are read as strings of frame types, oldest first ("IPBP").

#include <string>

#include "filters/netsource/frame_pool.h"

namespace vtl::netsource::testing {

// Takes frames with `pop()` until it gives none, handing each back with `release(frame)`.
template <class Pop, class Release>
std::string drainTypes(Pop pop, Release release) {
    std::string types;
    while (FrameBuffer* f = pop()) {
        types += f->header.frameType;
        release(f);
    }
    return types;
}

}  // namespace vtl::netsource::testing
