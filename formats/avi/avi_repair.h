#pragma once
// Turning a recording whose writer was killed before finishing (header area
// still zero) into a complete, playable file: the chunks that reached the
// disk whole are kept, "idx1" and the header area are rebuilt from them, and
// the event index beside it gets the right frame count. The original is
// replaced only by a finished, flushed copy, by rename.

#include <cstdint>
#include <filesystem>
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
// not whole, not one of ours, or would not fit in a RIFF file.
UnfinishedScan scanUnfinished(const ByteSource& source);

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
