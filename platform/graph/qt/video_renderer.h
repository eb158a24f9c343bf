#pragma once
// The suite's video renderer, registered under the legacy renderer's name and
// class id: takes uncompressed pictures, keeps the latest one, and shows it
// in a widget inside the owner's widget (VideoWindow). The pin thread only
// stores pictures; everything that touches a widget runs on the UI thread.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/graph/qt/packed_dib.h"
#include "platform/graph/renderer_filter.h"
#include "platform/graph/renderers.h"

namespace vtl::qt::renderers {

class VideoOutput;

class VideoRenderer final : public graph::RendererFilter, public graph::VideoWindow {
  public:
    VideoRenderer();
    ~VideoRenderer() override;

    graph::Result QueryInterface(const com::Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }

    graph::Result SetOwner(void* ownerWidget) override;
    graph::Result SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
    graph::Result SetVisible(bool visible) override;
    graph::Result SetFullScreen(bool fullScreen) override;
    graph::Result GetFullScreen(bool* fullScreen) override;
    graph::Result GetCurrentImage(int32_t* size, uint8_t* image) override;

    // For tests in the same process: the UI side.
    const std::shared_ptr<VideoOutput>& output() const { return output_; }

  protected:
    void* findInterface(const com::Guid& iid) override;
    graph::Result CheckMediaType(const graph::MediaType& type) override;
    graph::Result DoRenderSample(graph::Sample* sample) override;
    graph::Result GetAllocatorRequirements(graph::AllocatorProperties* wanted) override;
    void AllocatorAgreed(graph::Allocator* allocator) override;

  private:
    // Upstream buffers a held picture needs: the latest, the one being
    // painted and the one upstream fills meanwhile.
    static constexpr int32_t kHoldingBuffers = 3;

    const std::shared_ptr<VideoOutput> output_;
    // Keep delivered samples instead of copying them: only when upstream's
    // allocator has the buffers for it, or upstream would wait on the UI.
    std::atomic<bool> holdSamples_{false};
    std::mutex imageMutex_;
    PackedDibWriter dibWriter_;  // guarded by imageMutex_
};

}  // namespace vtl::qt::renderers
