/*
 * Declares a renderer filter that also implements the SampleGrabber interface. QueryInterface,
 * AddRef and Release forward to RendererFilter, so both bases share one reference count and one
 * interface lookup. The accepted pattern and the callback sit behind mutex_, while the sample
 * count is atomic, so SampleCount reads it without taking the lock.
 */
#pragma once
#include <mutex>

#include "platform/graph/renderer_filter.h"
#include "platform/graph/stock_filters.h"

namespace vtl::graph::stock {

class SampleGrabberFilter final : public RendererFilter, public SampleGrabber {
  public:
    SampleGrabberFilter();

    Result QueryInterface(const Guid& iid, void** out) override {
        return RendererFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return RendererFilter::AddRef(); }
    uint32_t Release() override { return RendererFilter::Release(); }

    Result SetAcceptedType(const MediaType& pattern) override;
    Result SetCallback(std::function<void(const GrabbedSample&)> callback) override;
    Result GetConnectedType(MediaType* type) override;
    int64_t SampleCount() override { return count_.load(); }
    Result SetSyncToClock(bool sync) override;

  protected:
    void* findInterface(const Guid& iid) override;
    Result CheckMediaType(const MediaType& type) override;
    Result DoRenderSample(Sample* sample) override;

  private:
    std::mutex mutex_;
    // Guarded by mutex_ (set by the owner, read by the delivering thread).
    MediaType pattern_;
    std::function<void(const GrabbedSample&)> callback_;
    std::atomic<int64_t> count_{0};
};

}  // namespace vtl::graph::stock
