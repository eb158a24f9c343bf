#include "spacemgr/core/deletion_queue.h"

#include <algorithm>

namespace vtl::spacemgr {

DeletionKey deletionKey(const common::RecordingTime& t) {
    return {uint8_t((t.year - 2000) & 0xFF),
            uint8_t(t.month),
            uint8_t(t.day),
            uint8_t(t.hour),
            uint8_t(t.minute),
            uint8_t(t.second)};
}

void DeletionQueue::insert(DeletionEntry entry) {
    auto place = std::lower_bound(
        entries_.begin(), entries_.end(), entry.key,
        [](const DeletionEntry& queued, const DeletionKey& key) { return queued.key < key; });
    entries_.insert(place, std::move(entry));
}

void DeletionQueue::insertAll(std::vector<DeletionEntry> batch) {
    auto byKey = [](const DeletionEntry& a, const DeletionEntry& b) { return a.key < b.key; };
    // Inserted one by one, a later entry would go before an earlier one with
    // the same key: reversing first and sorting stably gives that order.
    std::reverse(batch.begin(), batch.end());
    std::stable_sort(batch.begin(), batch.end(), byKey);
    std::deque<DeletionEntry> merged;
    std::merge(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()),
               std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::back_inserter(merged), byKey);
    entries_ = std::move(merged);
}

}  // namespace vtl::spacemgr
