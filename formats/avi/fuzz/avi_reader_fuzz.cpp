// Recordings and event indexes are read back from disk, where anything may
// have been left: every reader entry point must stay inside the bytes given.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/avi/avi_reader.h"
#include "formats/avi/avi_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vtl::avi;
    MemorySource source(std::span<const uint8_t>(data, size));
    const AviCheck check = inspectAvi(source);
    if (check.info.idx1) readIndexEntries(source, *check.info.idx1);
    if (check.info.movi) {
        walkChunks(source, check.info.movi->dataOffset + 4, check.info.movi->end(),
                   [&](const ChunkRef& chunk) {
                       readChunk(source, chunk, 64);
                       return true;
                   });
    }
    if (check.state == AviState::Unfinished) scanUnfinished(source);
    readEventIndex(source);
    return 0;
}
