#pragma once
#include <deque>
#include <memory>
#include <mutex>

#include "platform/graph/base_filter.h"
#include "platform/graph/source_stream_pin.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/picture_converter.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

namespace vtl::graph::stock {

class TestSourceFilter final : public BaseFilter, public TestSource {
  public:
    TestSourceFilter();

    Result QueryInterface(const Guid& iid, void** out) override {
        return BaseFilter::QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    Result SetConfig(const TestSourceConfig& config) override;
    Result GetConfig(TestSourceConfig* config) override;

    TestSourceConfig config() const;

  protected:
    void* findInterface(const Guid& iid) override;

  private:
    class Out;
    Out* out_;
    mutable std::mutex mutex_;
    TestSourceConfig config_;  // guarded by mutex_; the pin copies it when streaming starts
};

}  // namespace vtl::graph::stock
