/*
 * A renderer that hands each received sample to a user callback. SetAcceptedType stores a pattern
 * that CheckMediaType matches against offered types; the pattern can only change while the input
 * is unconnected. mutex_ guards the pattern and the callback, which may be set from other threads
 * while samples arrive. By default it renders samples as they come rather than syncing to the
 * clock; SetSyncToClock changes that.
 */
#include "platform/graph/stock/sample_grabber.h"

namespace vtl::graph::stock {

SampleGrabberFilter::SampleGrabberFilter()
    : RendererFilter(kSampleGrabberClsid, kSampleGrabberName) {
    // By default samples are handed on as they arrive instead of waiting for their presentation
    // time.
    setSyncToClock(false);
}

void* SampleGrabberFilter::findInterface(const Guid& iid) {
    if (iid == SampleGrabber::kIid) return static_cast<SampleGrabber*>(this);
    return RendererFilter::findInterface(iid);
}

Result SampleGrabberFilter::SetAcceptedType(const MediaType& pattern) {
    // Once the input is connected the pattern is fixed, so the connected type always matches it.
    if (input()->isConnected()) return E_ALREADY_CONNECTED;
    std::lock_guard lock(mutex_);
    pattern_ = pattern;
    return com::S_OK;
}

Result SampleGrabberFilter::SetCallback(std::function<void(const GrabbedSample&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
    return com::S_OK;
}

Result SampleGrabberFilter::GetConnectedType(MediaType* type) {
    return input()->ConnectionMediaType(type);
}

Result SampleGrabberFilter::SetSyncToClock(bool sync) {
    setSyncToClock(sync);
    return com::S_OK;
}

Result SampleGrabberFilter::CheckMediaType(const MediaType& type) {
    std::lock_guard lock(mutex_);
    if (!type.matches(pattern_)) return E_TYPE_NOT_ACCEPTED;
    const VideoInfo* wanted = pattern_.video();
    // When the pattern gives a nonzero video height, the offered type must have the same
    // orientation. A bottom-up pattern refuses a top-down type, and a top-down pattern refuses a
    // bottom-up one.
    if (wanted && wanted->height != 0) {
        const VideoInfo* offered = type.video();
        if (!offered || (offered->height < 0) != (wanted->height < 0)) return E_TYPE_NOT_ACCEPTED;
    }
    return com::S_OK;
}

Result SampleGrabberFilter::DoRenderSample(Sample* sample) {
    // Every rendered sample is counted, even when there is no callback.
    ++count_;
    std::function<void(const GrabbedSample&)> callback;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied under the lock and then called without it, so it can call
        // SetCallback or SetAcceptedType without blocking on mutex_.
        callback = callback_;
    }
    if (!callback) return com::S_OK;
    GrabbedSample grabbed;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    grabbed.data = data;
    grabbed.length = sample->GetActualDataLength();
    // hasTime is set only when the sample reports both times with S_OK.
    grabbed.hasTime = sample->GetTime(&grabbed.start, &grabbed.end) == com::S_OK;
    grabbed.syncPoint = sample->IsSyncPoint();
    callback(grabbed);
    return com::S_OK;
}

}  // namespace vtl::graph::stock
