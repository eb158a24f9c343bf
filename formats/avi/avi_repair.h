#pragma once
// Turning a recording whose writer was killed before finishing (header area
// still zero) into a complete, playable file: the chunks that reached the
// disk whole are kept, "idx1" and the header area are rebuilt from them, and
// the event index beside it gets the right frame count. The original is
// replaced only by a finished, flushed copy, by rename.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/avi/avi_reader.h"
#include "formats/avi/stream_description.h"

namespace vtl::avi {

// The whole chunks of an unfinished recording, in file order.
struct UnfinishedScan {
    struct Item {
        ChunkRef chunk;
        // For "00dc" and "01wb": the "02ex" that followed, when it is there.
        std::optional<FrameExtra> extra;
    };
    std::vector<Item> items;  // "00dc", "01wb" and "02ex" chunks
    uint64_t chunksEnd = 0;   // file offset after the last whole chunk kept
    uint32_t moviSize = 0;
    uint32_t videoChunks = 0;
    uint32_t audioChunks = 0;
    uint64_t audioBytes = 0;
};

// Walks the chunks after the header area; stops at the first chunk that is
// not whole, not one of ours, or would not fit in a RIFF file. In a finished
// recording of ours that is the movi list. `progress` (when given) is told
// the offset reached now and then and ends the walk early by returning false.
UnfinishedScan scanUnfinished(const ByteSource& source,
                              const std::function<bool(uint64_t offset)>& progress = {});

// Whether a recording holds at least one whole video frame. Small-file
// cleanups delete only recordings that hold none; a file that is not ours is
// taken to hold one unless it is too short for any chunk after our header.
bool holdsWholeVideoFrame(const ByteSource& source);

// What the event index of a scanned recording holds: every video frame
// counted, each carrying motion or the digital input recorded by the index
// writer's rule, so a derived index equals the one written while recording.
struct DerivedEvents {
    uint32_t frames = 0;
    std::vector<EventRecord> records;
};
DerivedEvents deriveEvents(const UnfinishedScan& scan);

// Writes a whole event index through a temporary copy beside `path`, renamed
// over it, with the mode of `like` (0644 when it is empty). Returns 0 or the errno.
int replaceEventIndex(const std::filesystem::path& path, uint32_t frames,
                      const std::vector<EventRecord>& records,
                      const std::filesystem::path& like = {});

enum class RepairOutcome {
    Repaired,
    Complete,       // nothing to do
    InUse,          // a writer still holds the file
    NotRepairable,  // not a recording of ours, or its frames cannot be recognised
    Failed,         // the system refused (see `error`)
};

struct RepairReport {
    RepairOutcome outcome = RepairOutcome::Failed;
    int error = 0;
    std::string message;
    uint32_t videoFrames = 0;
    uint32_t audioBlocks = 0;
    uint64_t droppedBytes = 0;  // the unfinished tail that was cut off
    std::optional<StreamDescription> video;
    std::optional<StreamDescription> audio;
    bool indexWritten = false;
};

RepairReport repairRecording(const std::filesystem::path& path);

}  // namespace vtl::avi
