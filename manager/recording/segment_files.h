#pragma once
// The recording manager's file work on one day folder: finding a free base
// name, finishing a segment under its final name, discarding a clip, and
// the day-folder cleanup. Paths here are real paths (the drive map has
// already been applied); nothing is ever overwritten, and every deletion
// goes through RecordingRoot.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/recording_name.h"

namespace vtl::manager {

// A base whose ".tmp", ".idx" or finished files already exist (a restart in
// the same second, the repeated hour when daylight saving ends) moves its
// start second on until the name is free. Nothing when no second of the
// next hour is free or the name is refused.
struct FreeBase {
    std::string stored;  // "c:\save\2005\12\06\…-20051206_101500"
    std::filesystem::path real;
    int64_t startSeconds = 0;
};
using StoredToReal = std::function<std::optional<std::filesystem::path>(const std::string&)>;
std::optional<FreeBase> freeBase(const std::string& root, const std::string& address, int port,
                                 int channel, int64_t startSeconds, const StoredToReal& toReal);

enum class FinishOutcome { Finished, Locked, TargetExists, Missing, Failed };
struct FinishResult {
    FinishOutcome video = FinishOutcome::Missing;
    FinishOutcome index = FinishOutcome::Missing;
};
// Renames base.tmp and base.idx to base-<end>.avi / .idx once the writer has
// let go of each (checked up to 51 times, 1 ms apart). A file still locked,
// or a target that exists, keeps its name.
FinishResult finishSegment(const std::filesystem::path& base, const common::RecordingTime& end);

// Deletes base.tmp and base.idx (an instant clip stopped early), each unless
// a writer still holds it. True when neither is left.
bool discardSegment(const std::filesystem::path& root, const std::filesystem::path& base);

struct CleanupStats {
    int deleted = 0;   // frameless small recordings (with their index)
    int repaired = 0;  // orphan ".tmp" files finished under an ".avi" name
    int skipped = 0;   // locked, refused or not repairable
};
// The day folder `day` under the real recording root `root`:
// - an ".avi" or an unlocked ".tmp" of at most 131072 bytes that holds no
//   whole video frame is deleted with its ".idx";
// - any other unlocked ".tmp" is repaired when unfinished and renamed with
//   its ".idx" to base-<end>.avi, end being the wall-clock time of its last
//   whole frame (its "02ex" data, else its last modification), local.
// Locked files, symlinks and names outside the tree are left alone.
CleanupStats cleanDayFolder(const std::filesystem::path& root, const common::RecordingTime& day);

inline constexpr uint64_t kSmallRecordingBytes = 131072;

}  // namespace vtl::manager
