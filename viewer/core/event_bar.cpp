/*
 * Builds the event bar from a recording's index file. load reads the records, and buildEventRanges
 * joins them into runs of one flag value. The model then maps frames to pixels and moves the
 * marker between marked frames. maximum_ holds the frame count from the header and bounds both the
 * pixel scale and the forward search.
 */
#include "viewer/core/event_bar.h"

#include <array>
#include <fstream>

namespace vtl::viewer {
namespace {

// The frame count is the 32-bit little-endian value at header byte 1. A record's frame is its
// first four bytes, and its flags are byte 4.
constexpr size_t kHeaderBytes = 33;
constexpr size_t kRecordBytes = 17;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<EventRange> buildEventRanges(const std::vector<std::pair<uint32_t, uint8_t>>& records) {
    std::vector<EventRange> ranges;
    uint32_t previous = 0;
    std::optional<EventRange> open;
    for (const auto& [frame, flags] : records) {
        // For example, records (10,16), (13,16), (20,16) and (21,1) give 10–13, then 20 alone
        // because 20 is past 13+5, then 21 alone because its flags differ.
        const bool opens =
            !open || frame > previous + EventBarModel::kJoinGap || flags != open->flags;
        if (opens) {
            // A closed range is kept only when the frame before the new one is not 0. The range
            // still open at the end is always kept.
            if (open && previous != 0) ranges.push_back(*open);
            open = EventRange{frame, frame, flags};
        } else {
            open->last = frame;
        }
        previous = frame;
    }
    if (open) ranges.push_back(*open);
    return ranges;
}

void EventBarModel::clear() {
    maximum_ = 0;
    ranges_.clear();
    marker_ = 0;
}

void EventBarModel::load(const std::filesystem::path& recording) {
    clear();
    std::filesystem::path index = recording;
    index.replace_extension(".idx");
    std::ifstream in(index, std::ios::binary);
    std::array<uint8_t, kHeaderBytes> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return;
    const uint32_t count = le32(header.data() + 1);
    if (count == 0) return;
    std::vector<std::pair<uint32_t, uint8_t>> records;
    std::array<uint8_t, kRecordBytes * kBlockRecords> block{};
    for (;;) {
        in.read(reinterpret_cast<char*>(block.data()), block.size());
        const size_t whole = size_t(in.gcount()) / kRecordBytes;
        for (size_t i = 0; i < whole; ++i) {
            const uint8_t* r = block.data() + i * kRecordBytes;
            records.emplace_back(le32(r), r[4]);
        }
        if (whole < kBlockRecords) break;
    }
    maximum_ = count;
    ranges_ = buildEventRanges(records);
    if (!ranges_.empty()) marker_ = ranges_.front().first;
}

int EventBarModel::pixelOf(uint32_t frame, int width) const {
    if (maximum_ == 0) return 3;
    // Width 420, maximum 1000 and frame 500 give 3 + 500×400/1000 = 203. The 64-bit math keeps
    // frame×(width−20) from overflowing.
    return 3 + int(int64_t(frame) * (width - 20) / int64_t(maximum_));
}

bool EventBarModel::marked(uint32_t frame) const {
    for (const EventRange& r : ranges_) {
        if (frame >= r.first && frame <= r.last) return true;
    }
    return false;
}

std::optional<uint32_t> EventBarModel::nextMark() const {
    // Every frame from marker+1 up to maximum is tried in turn, and the windows only group them.
    // previousMark walks back one frame at a time down to 0.
    for (uint64_t from = uint64_t(marker_) + 1; from <= maximum_; from += kJoinGap) {
        for (uint64_t f = from; f < from + kJoinGap && f <= maximum_; ++f) {
            if (marked(uint32_t(f))) return uint32_t(f);
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> EventBarModel::previousMark() const {
    for (int64_t f = int64_t(marker_) - 1; f >= 0; --f) {
        if (marked(uint32_t(f))) return uint32_t(f);
    }
    return std::nullopt;
}

}  // namespace vtl::viewer
