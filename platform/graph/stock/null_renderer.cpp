/*
 * Builds the renderer that accepts any media type and discards every sample.
 */
#include "platform/graph/stock/null_renderer.h"

#include "platform/graph/stock_filters.h"

namespace vtl::graph::stock {

NullRenderer::NullRenderer() : RendererFilter(kNullRendererClsid, kNullRendererName) {}

}  // namespace vtl::graph::stock
