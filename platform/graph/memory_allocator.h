#pragma once
// The stock allocator: `buffers` samples of `bufferSize` bytes each, handed
// out by GetBuffer and back in the free list when their last reference goes.
// A GetBuffer that finds none free waits; Decommit ends every wait.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graph/interfaces.h"

namespace vtl::graph {

class MemoryAllocator;

class MemorySample final : public Sample {
  public:
    Result QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    Result GetPointer(uint8_t** buffer) override;
    int32_t GetSize() override { return static_cast<int32_t>(buffer_.size()); }
    Result GetTime(ReferenceTime* start, ReferenceTime* end) override;
    Result SetTime(const ReferenceTime* start, const ReferenceTime* end) override;
    bool IsSyncPoint() override { return sync_; }
    void SetSyncPoint(bool sync) override { sync_ = sync; }
    bool IsDiscontinuity() override { return discontinuity_; }
    void SetDiscontinuity(bool discontinuity) override { discontinuity_ = discontinuity; }
    int32_t GetActualDataLength() override { return length_; }
    Result SetActualDataLength(int32_t length) override;
    Result GetMediaType(MediaType* type) override;
    Result SetMediaType(const MediaType* type) override;
    Result GetMediaTime(int64_t* start, int64_t* end) override;
    Result SetMediaTime(const int64_t* start, const int64_t* end) override;

  private:
    friend class MemoryAllocator;
    explicit MemorySample(size_t size) : buffer_(size) {}
    void clearProperties();

    // A sample belongs to one thread at a time (the one holding it), so its
    // fields need no lock; the count and owner change hands with the allocator's.
    std::atomic<uint32_t> refs_{0};
    ComPtr<MemoryAllocator> owner_;  // set while handed out
    std::vector<uint8_t> buffer_;
    int32_t length_ = 0;
    bool timeValid_ = false, endValid_ = false, mediaTimeValid_ = false;
    ReferenceTime start_ = 0, end_ = 0;
    int64_t mediaStart_ = 0, mediaEnd_ = 0;
    bool sync_ = false, discontinuity_ = false;
    std::optional<MediaType> type_;
};

class MemoryAllocator final : public com::ComObject<Allocator> {
  public:
    Result SetProperties(const AllocatorProperties& wanted, AllocatorProperties* actual) override;
    Result GetProperties(AllocatorProperties* properties) override;
    Result Commit() override;
    Result Decommit() override;
    Result GetBuffer(Sample** sample) override;

  private:
    friend class MemorySample;
    void giveBack(MemorySample* sample);

    std::mutex mutex_;
    std::condition_variable freed_;  // a sample came back, or the allocator was decommitted
    // Guarded by mutex_:
    AllocatorProperties properties_;
    bool committed_ = false;
    int outstanding_ = 0;
    std::vector<std::unique_ptr<MemorySample>> samples_;
    std::vector<MemorySample*> free_;
};

}  // namespace vtl::graph
