/*
 * Accepts uncompressed video types within fixed size and layout limits, stores each delivered
 * picture as the latest one, and asks the UI side to repaint when a widget is set to show it. The
 * window calls (owner, position, visibility, full screen) only edit the shared placement through
 * place, which has the UI thread make the widget match. Samples are held instead of copied once
 * AllocatorAgreed finds the agreed allocator has at least kHoldingBuffers buffers. GetCurrentImage
 * writes the latest picture as a packed DIB under imageMutex_, so concurrent callers never share
 * dibWriter_.
 */
#include "platform/graph/qt/video_renderer.h"

#include <cstdlib>
#include <cstring>

#include "platform/graph/picture_types.h"
#include "platform/graph/qt/video_output.h"

namespace vtl::qt::renderers {
namespace {

using graph::MediaType;
using graph::Result;

// Beyond any camera picture; keeps a peer's type from asking for gigabytes.
constexpr int32_t kMaxSide = 8192;

}  // namespace

VideoRenderer::VideoRenderer()
    : RendererFilter(graph::kLegacyVideoRendererClsid, graph::kLegacyVideoRendererName),
      output_(std::make_shared<VideoOutput>()) {}

// Clearing the whole placement, owner included, makes apply delete any surface and stop before
// creating a new one.
VideoRenderer::~VideoRenderer() {
    // The widget goes on the UI thread; the posted call keeps output_ alive.
    output_->place([](VideoPlacement& p) { p = VideoPlacement{}; });
}

void* VideoRenderer::findInterface(const com::Guid& iid) {
    if (iid == graph::VideoWindow::kIid) return static_cast<graph::VideoWindow*>(this);
    return RendererFilter::findInterface(iid);
}

Result VideoRenderer::CheckMediaType(const MediaType& type) {
    const graph::VideoInfo* info = type.video();
    if (type.majorType != graph::major::kVideo || !info ||
        graph::pictureFormat(type.subtype) == AV_PIX_FMT_NONE) {
        return graph::E_TYPE_NOT_ACCEPTED;
    }
    // A negative height marks a bottom-up picture, so only its magnitude counts as rows: a height
    // of -480 gives h = 480.
    const int32_t w = info->width, h = std::abs(info->height);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return graph::E_TYPE_NOT_ACCEPTED;
    // Packed YUV takes several times longer to turn into RGB than planar YUV
    // or RGB does: a source offering both then picks one of those, and one
    // offering only packed YUV gets a colour converter in between.
    if (type.subtype == graph::subtype::kYUY2 || type.subtype == graph::subtype::kUYVY) {
        return graph::E_TYPE_NOT_ACCEPTED;
    }
    // An RGB type passes here whatever its width parity or row order, so 641x-480 RGB is accepted.
    if (!graph::isRgbSubtype(type.subtype)) {
        // YUV pictures are top-down only and share chroma between pixel pairs.
        if (info->height < 0 || w % 2 != 0) return graph::E_TYPE_NOT_ACCEPTED;
        const bool planar =
            type.subtype == graph::subtype::kYV12 || type.subtype == graph::subtype::kI420;
        // Only the planar types also halve chroma vertically: 640x481 I420 is rejected, while an
        // odd height in another non-RGB type with even width passes.
        if (planar && h % 2 != 0) return graph::E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result VideoRenderer::DoRenderSample(graph::Sample* sample) {
    const MediaType& type = input()->mediaType();
    const graph::VideoInfo* info = type.video();
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // The expected size comes from the negotiated type, not the sample, so a sample shorter than
    // one whole picture is dropped here while S_OK keeps the stream running.
    const uint32_t need = graph::rawImageSize(type.subtype, info->width, std::abs(info->height));
    const int32_t length = sample->GetActualDataLength();
    // The negative check comes first, because casting a negative length to uint32_t would turn it
    // into a huge value that passes the size test.
    if (!data || length < 0 || uint32_t(length) < need) {
        log().debug("short picture dropped: %d bytes, %u expected", length, need);
        return com::S_OK;
    }
    std::shared_ptr<Picture> picture = output_->frames().spare();
    picture->type = type;
    // Holding is chosen only when holdSamples_ was set from the allocator, so upstream keeps spare
    // buffers while one is held; otherwise exactly need bytes are copied.
    if (holdSamples_) {
        picture->hold(sample, data, need);
    } else {
        picture->copyFrom(data, need);
    }
    // A repaint is posted only when publish returns true; shown tells it whether an owner widget
    // is set at all.
    const bool shown = output_->placement().owner != nullptr;
    if (output_->frames().publish(std::move(picture), shown)) output_->postRepaint();
    return com::S_OK;
}

// Only the buffer count is set; the other fields are left as the caller passed them.
Result VideoRenderer::GetAllocatorRequirements(graph::AllocatorProperties* wanted) {
    wanted->buffers = kHoldingBuffers;
    return com::S_OK;
}

// A failed GetProperties or fewer buffers than kHoldingBuffers, say 2, leaves holdSamples_ false,
// so every picture is copied.
void VideoRenderer::AllocatorAgreed(graph::Allocator* allocator) {
    graph::AllocatorProperties agreed;
    holdSamples_ =
        com::succeeded(allocator->GetProperties(&agreed)) && agreed.buffers >= kHoldingBuffers;
}

Result VideoRenderer::SetOwner(void* ownerWidget) {
    // place runs the change synchronously under its lock, so capturing ownerWidget by reference is
    // sound; moving to a different owner drops full screen, while setting the same owner again
    // keeps it.
    output_->place([&](VideoPlacement& p) {
        if (p.owner != ownerWidget) p.fullScreen = false;
        p.owner = ownerWidget;
    });
    return com::S_OK;
}

Result VideoRenderer::SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Only negative sizes are rejected; x and y may be negative, being in the owner's coordinates.
    if (width < 0 || height < 0) return com::E_INVALIDARG;
    output_->place([&](VideoPlacement& p) { p.rect = QRect(x, y, width, height); });
    return com::S_OK;
}

Result VideoRenderer::SetVisible(bool visible) {
    output_->place([&](VideoPlacement& p) { p.visible = visible; });
    return com::S_OK;
}

Result VideoRenderer::SetFullScreen(bool fullScreen) {
    Result result = com::S_OK;
    // result is set inside the change because place calls it before returning; a refused request
    // leaves the placement as it was, though apply still runs.
    output_->place([&](VideoPlacement& p) {
        // Without an owner there is no screen to fill.
        if (fullScreen && !p.owner) {
            result = com::E_FAIL;
            return;
        }
        p.fullScreen = fullScreen;
    });
    return result;
}

Result VideoRenderer::GetFullScreen(bool* fullScreen) {
    if (!fullScreen) return com::E_POINTER;
    *fullScreen = output_->placement().fullScreen;
    return com::S_OK;
}

Result VideoRenderer::GetCurrentImage(int32_t* size, uint8_t* image) {
    if (!size) return com::E_POINTER;
    // With no picture published yet there is nothing to write, so the call fails.
    const auto picture = output_->frames().latest();
    if (!picture) return com::E_FAIL;
    const graph::VideoInfo* info = picture->type.video();
    const size_t need = packedDibBytes(info->width, std::abs(info->height));
    const int32_t given = *size;
    *size = static_cast<int32_t>(need);
    if (!image) return com::S_OK;
    if (given < 0 || size_t(given) < need) return com::E_OUTOFMEMORY;
    std::lock_guard lock(imageMutex_);
    return dibWriter_.write(*picture, image, size_t(given)) ? com::S_OK : com::E_FAIL;
}

}  // namespace vtl::qt::renderers
