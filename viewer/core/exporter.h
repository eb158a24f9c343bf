#pragma once
// Export of one camera channel over a time range into a standard file.
//
// The recordings covering the range are gathered across segments and days
// in order. Video is copied from the key frame at or before the start up to
// the last frame before the end; times come from the names' wall-clock
// starts, so a gap between segments stays a gap. The recordings keep decode
// order only, so for streams with B-frames the display times are rebuilt
// (packed B-frames unpacked first).
//
// The output is MP4 when MP4 can carry the video codec, with the audio
// re-encoded to AAC (MP4 cannot carry the recordings' PCM or ADPCM);
// otherwise AVI with every stream copied. The recordings' frame-data stream
// is left out. The file is written under a temporary name and renamed at the
// end; a cancelled or failed export leaves nothing behind.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/recording_name.h"

namespace vtl::viewer {

struct ExportChannel {
    std::string address;  // as the node holds it ("fe80::12")
    int port = 0;
    int channel = 0;
};

// "ADDRESS-PORT-CHANNEL", the address as in the names or plain.
std::optional<ExportChannel> parseExportChannel(std::string_view text);
// "YYYYmmdd_HHMMSS", local time.
std::optional<common::RecordingTime> parseExportTime(std::string_view text);

struct ExportSegment {
    std::filesystem::path path;
    common::RecordingTime start;
    common::RecordingTime end;
};

// The finished recordings of `channel` under the real browse root that
// overlap [from, to), by start time.
std::vector<ExportSegment> gatherSegments(const std::filesystem::path& root,
                                          const ExportChannel& channel,
                                          const common::RecordingTime& from,
                                          const common::RecordingTime& to);

struct ExportRequest {
    std::filesystem::path root;  // the real browse root
    ExportChannel channel;
    common::RecordingTime from;
    common::RecordingTime to;
    std::filesystem::path output;
    bool replace = false;  // an existing output file may be replaced
};

struct ExportResult {
    int error = 0;  // 0 on success
    std::string message;
    std::string format;  // "mp4" or "avi"
    uint64_t videoFrames = 0;
    uint64_t audioPackets = 0;
    size_t segments = 0;
    bool cancelled = false;
};

// Told the percentage of the range written; returning false cancels.
using ExportProgress = std::function<bool(int percent)>;

ExportResult exportRange(const ExportRequest& request, const ExportProgress& progress = {});

// The container chosen for a recording's video: "mp4" or "avi"; nothing
// when the recording cannot be read.
std::optional<std::string> exportFormatFor(const std::filesystem::path& recording);

}  // namespace vtl::viewer
