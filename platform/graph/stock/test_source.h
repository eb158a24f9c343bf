/*
 * Declares the test source filter: a FilterWithInterfaces over TestSource whose settings live in
 * config_ behind a mutex and are read through config(). The output pin class Out is only declared
 * here, and the filter keeps a raw pointer to it.
 */
#pragma once
#include <deque>
#include <memory>
#include <mutex>

#include "platform/graph/filter_interfaces.h"
#include "platform/graph/source_stream_pin.h"
#include "platform/graph/stock_filters.h"
#include "platform/media/picture_converter.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

namespace vtl::graph::stock {

class TestSourceFilter final : public FilterWithInterfaces<TestSource> {
  public:
    TestSourceFilter();

    Result SetConfig(const TestSourceConfig& config) override;
    Result GetConfig(TestSourceConfig* config) override;

    TestSourceConfig config() const;

  private:
    class Out;
    Out* out_;
    mutable std::mutex mutex_;
    TestSourceConfig config_;  // guarded by mutex_; the pin copies it when streaming starts
};

}  // namespace vtl::graph::stock
