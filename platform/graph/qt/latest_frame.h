#pragma once
// The one crossing between a video renderer's pin thread and the UI thread:
// a slot holding the latest picture, never a queue. The pin thread replaces
// the picture whenever one arrives; the UI thread reads whichever is latest
// when it paints. At most one repaint is ever posted, so a UI thread that
// falls behind makes the renderer drop pictures, never wait.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graph/interfaces.h"
#include "platform/graph/media_type.h"

namespace vtl::qt::renderers {

struct Picture {
    graph::MediaType type;  // the picture layout of the bytes at `data`
    // The pixels: the delivered sample itself when upstream has buffers to
    // spare for it, else a copy in `copy`. Either way `data` and `size`.
    com::ComPtr<graph::Sample> sample;
    std::vector<uint8_t> copy;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t sequence = 0;

    void hold(graph::Sample* delivered, const uint8_t* bytes, size_t length);
    void copyFrom(const uint8_t* bytes, size_t length);
};

class LatestFrame {
  public:
    // Pin thread: a picture to fill. Reuses the one replaced last time when
    // no reader still holds it, so a steady stream allocates nothing.
    std::shared_ptr<Picture> spare();
    // Pin thread: makes `picture` the latest. With `wantRepaint`, true when
    // the caller must post a repaint (none is pending yet). The picture it
    // replaces gives its sample back at once unless a reader still holds it
    // (then the reader's release does), so the slot holds at most two
    // samples: the latest and the one being painted.
    bool publish(std::shared_ptr<Picture> picture, bool wantRepaint);
    // UI thread, first thing in the posted repaint: the next publish posts again.
    void repaintTaken();
    // The caller could not post: let the next publish try again.
    void repaintFailed() { repaintTaken(); }
    // Any thread; null before the first picture.
    std::shared_ptr<const Picture> latest() const;

  private:
    mutable std::mutex mutex_;
    // Guarded by mutex_. Readers copy `latest_` only under mutex_, so a
    // use count of one seen under mutex_ means nobody else holds it.
    std::shared_ptr<Picture> latest_;
    std::shared_ptr<Picture> spare_;
    uint64_t sequence_ = 0;
    bool repaintPending_ = false;
};

}  // namespace vtl::qt::renderers
