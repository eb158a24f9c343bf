/*
 * Keeps a fixed pool of heap-backed samples. Commit creates the pool, and GetBuffer hands samples
 * out, blocking until one is free. Each handed-out sample holds a reference to the allocator. When
 * its count reaches zero, Release returns it through giveBack, which wakes one waiter. mutex_
 * guards committed_, free_ and outstanding_, and samples_ owns every sample, so a reference count
 * never deletes one.
 */
#include "platform/graph/memory_allocator.h"

#include <algorithm>

namespace vtl::graph {

// Only Sample and Unknown are answered. A successful query adds a reference that the caller must
// release.
Result MemorySample::QueryInterface(const Guid& iid, void** out) {
    if (!out) return com::E_POINTER;
    if (iid == Sample::kIid || iid == Unknown::kIid) {
        *out = static_cast<Sample*>(this);
        AddRef();
        return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
}

uint32_t MemorySample::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t MemorySample::Release() {
    // acq_rel makes the holders' writes visible to the thread that hands the sample back.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Giving the sample back may end the allocator, and the sample with it.
        ComPtr<MemoryAllocator> owner = std::move(owner_);
        // A sample without owner_ is not put back on the free list.
        if (owner) owner->giveBack(this);
    }
    return left;
}

Result MemorySample::GetPointer(uint8_t** buffer) {
    if (!buffer) return com::E_POINTER;
    *buffer = buffer_.data();
    return com::S_OK;
}

// Without an end stamp, end reads as start + 1. For example, SetTime(&100, nullptr) makes GetTime
// return 100 and 101.
Result MemorySample::GetTime(ReferenceTime* start, ReferenceTime* end) {
    if (!start || !end) return com::E_POINTER;
    if (!timeValid_) return E_NO_TIME;
    *start = start_;
    *end = endValid_ ? end_ : start_ + 1;
    return com::S_OK;
}

// A null start clears both stamps even when an end is passed.
Result MemorySample::SetTime(const ReferenceTime* start, const ReferenceTime* end) {
    timeValid_ = start != nullptr;
    endValid_ = timeValid_ && end != nullptr;
    start_ = start ? *start : 0;
    end_ = endValid_ ? *end : start_;
    return com::S_OK;
}

Result MemorySample::SetActualDataLength(int32_t length) {
    if (length < 0 || static_cast<size_t>(length) > buffer_.size()) return com::E_INVALIDARG;
    length_ = length;
    return com::S_OK;
}

Result MemorySample::GetMediaType(MediaType* type) {
    if (!type) return com::E_POINTER;
    if (!type_) return com::S_FALSE;
    *type = *type_;
    return com::S_OK;
}

Result MemorySample::SetMediaType(const MediaType* type) {
    if (type) {
        type_ = *type;
    } else {
        type_.reset();
    }
    return com::S_OK;
}

Result MemorySample::GetMediaTime(int64_t* start, int64_t* end) {
    if (!start || !end) return com::E_POINTER;
    if (!mediaTimeValid_) return E_NO_TIME;
    *start = mediaStart_;
    *end = mediaEnd_;
    return com::S_OK;
}

// Media times count as valid only when both are given. A single null pointer stores 0 for that
// side.
Result MemorySample::SetMediaTime(const int64_t* start, const int64_t* end) {
    mediaTimeValid_ = start && end;
    mediaStart_ = start ? *start : 0;
    mediaEnd_ = end ? *end : 0;
    return com::S_OK;
}

// Resets the per-use state before each handout; the buffer bytes are kept.
void MemorySample::clearProperties() {
    length_ = 0;
    timeValid_ = endValid_ = mediaTimeValid_ = false;
    sync_ = discontinuity_ = false;
    type_.reset();
}

// Properties change only while nothing is committed or handed out. An alignment below 1 is raised
// to 1, and the rest is stored as asked.
Result MemoryAllocator::SetProperties(const AllocatorProperties& wanted,
                                      AllocatorProperties* actual) {
    if (!actual) return com::E_POINTER;
    if (wanted.buffers <= 0 || wanted.bufferSize <= 0) return com::E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (committed_ || outstanding_ > 0) return E_WRONG_STATE;
    properties_ = wanted;
    properties_.align = std::max(1, wanted.align);
    *actual = properties_;
    return com::S_OK;
}

Result MemoryAllocator::GetProperties(AllocatorProperties* properties) {
    if (!properties) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    *properties = properties_;
    return com::S_OK;
}

Result MemoryAllocator::Commit() {
    std::lock_guard lock(mutex_);
    if (properties_.buffers <= 0) return E_SIZE_NOT_AGREED;
    if (committed_) return com::S_OK;
    const size_t size = static_cast<size_t>(properties_.bufferSize);
    // The pool is rebuilt only when no sample is out and the buffer count or size differs.
    // Otherwise the existing samples and free list stay, including samples given back after
    // Decommit.
    const bool reuse = outstanding_ == 0 && samples_.size() == size_t(properties_.buffers) &&
                       !samples_.empty() && samples_.front()->buffer_.size() == size;
    if (!reuse && outstanding_ == 0) {
        // free_ holds raw pointers into samples_, so it is cleared first.
        free_.clear();
        samples_.clear();
        for (int i = 0; i < properties_.buffers; ++i) {
            samples_.push_back(std::unique_ptr<MemorySample>(new MemorySample(size)));
            free_.push_back(samples_.back().get());
        }
    }
    committed_ = true;
    return com::S_OK;
}

// Samples are kept. notify_all wakes every waiting GetBuffer, and each one sees committed_ false
// and returns E_NOT_COMMITTED.
Result MemoryAllocator::Decommit() {
    {
        std::lock_guard lock(mutex_);
        committed_ = false;
    }
    freed_.notify_all();
    return com::S_OK;
}

Result MemoryAllocator::GetBuffer(Sample** sample) {
    if (!sample) return com::E_POINTER;
    *sample = nullptr;
    MemorySample* taken = nullptr;
    {
        std::unique_lock lock(mutex_);
        // Decommit wins even when free samples remain.
        freed_.wait(lock, [&] { return !committed_ || !free_.empty(); });
        if (!committed_) return E_NOT_COMMITTED;
        taken = free_.back();
        free_.pop_back();
        ++outstanding_;
    }
    // This runs outside the lock because the sample is already off the free list. owner_ keeps the
    // allocator alive while the sample is out, and the count starts at the caller's one reference.
    taken->clearProperties();
    taken->owner_ = ComPtr<MemoryAllocator>(this);
    taken->refs_.store(1, std::memory_order_relaxed);
    *sample = taken;
    return com::S_OK;
}

// Called from Release after owner_ was moved out. notify_one is used because one freed sample can
// satisfy only one waiter.
void MemoryAllocator::giveBack(MemorySample* sample) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(sample);
        --outstanding_;
    }
    freed_.notify_one();
}

}  // namespace vtl::graph
