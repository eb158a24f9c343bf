#pragma once
#include "platform/graph/renderer_filter.h"

namespace vtl::graph::stock {

// Takes any stream and drops it: the end of branches nobody shows.
class NullRenderer final : public RendererFilter {
  public:
    NullRenderer();

  protected:
    Result CheckMediaType(const MediaType&) override { return com::S_OK; }
    Result DoRenderSample(Sample*) override { return com::S_OK; }
};

}  // namespace vtl::graph::stock
