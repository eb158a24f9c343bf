#pragma once
// The bar of event marks under a player screen: ranges read from a
// recording's ".idx", the pixel each frame maps to, and the marker's jumps.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vtl::viewer {

struct EventRange {
    uint32_t first = 0;
    uint32_t last = 0;
    uint8_t flags = 0;  // 1 digital input, 16 motion, 17 both
    bool drawn() const { return first != 0; }
    bool motion() const { return (flags & 16) != 0; }
};

class EventBarModel {
  public:
    // Records read per block, as the index file is walked.
    static constexpr size_t kBlockRecords = 20;
    // Gap in frames past which a record opens a new range.
    static constexpr uint32_t kJoinGap = 5;

    // Clears the bar and reads "<recording up to its last '.'>.idx"; a
    // missing file or a frame count of 0 leaves the bar empty.
    void load(const std::filesystem::path& recording);
    void clear();

    uint32_t maximum() const { return maximum_; }
    const std::vector<EventRange>& ranges() const { return ranges_; }
    bool empty() const { return maximum_ == 0; }
    uint32_t marker() const { return marker_; }
    void setMarker(uint32_t frame) { marker_ = frame; }

    // 3 + x × (width − 20) ÷ maximum.
    int pixelOf(uint32_t frame, int width) const;
    bool marked(uint32_t frame) const;
    // The next marked position after the marker (forward in windows of 5
    // frames) or before it (backward in steps of 5); none at either end.
    std::optional<uint32_t> nextMark() const;
    std::optional<uint32_t> previousMark() const;
    // The marker's share of the maximum.
    double markerFraction() const { return maximum_ ? double(marker_) / maximum_ : 0.0; }

  private:
    uint32_t maximum_ = 0;
    std::vector<EventRange> ranges_;
    uint32_t marker_ = 0;
};

// The walk of step 2 over records in order (exposed for tests of the rule).
std::vector<EventRange> buildEventRanges(const std::vector<std::pair<uint32_t, uint8_t>>& records);

}  // namespace vtl::viewer
