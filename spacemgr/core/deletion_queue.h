#pragma once
// The files of one leaf folder waiting to be deleted, oldest recording first.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/recording_name.h"

namespace vtl::spacemgr {

// year − 2000 (modulo 256), month, day, hour, minute, second of the start.
using DeletionKey = std::array<uint8_t, 6>;
DeletionKey deletionKey(const common::RecordingTime& start);

struct DeletionEntry {
    std::string folder;  // relative to the recording root, "2005/12/06"
    std::string name;
    DeletionKey key{};
    bool deletable = true;  // not write-locked when queued; false after a failed deletion
};

class DeletionQueue {
  public:
    // Keeps key order; an entry goes before those with an equal key.
    void insert(DeletionEntry entry);
    // The same as inserting each in turn, in one sort (a leaf may hold
    // a hundred thousand files).
    void insertAll(std::vector<DeletionEntry> batch);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    std::deque<DeletionEntry>& entries() { return entries_; }
    const std::deque<DeletionEntry>& entries() const { return entries_; }

  private:
    std::deque<DeletionEntry> entries_;
};

}  // namespace vtl::spacemgr
