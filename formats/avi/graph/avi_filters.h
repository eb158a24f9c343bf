#pragma once
// The AVI library as media-graph members: "AVI mux" writes the samples of
// its inputs into one recording through an AviWriter, over the file of the
// "File Writer" connected to its output. The writer takes its file name
// through the file-sink interface and creates the file when the graph
// pauses: never over an existing file, and never in a missing folder. A mux
// whose output goes anywhere else writes nothing.

#include <cstdint>
#include <memory>

#include "formats/avi/file_sink.h"
#include "platform/com/unknown.h"
#include "platform/graph/file_sink_filter.h"

namespace vtl::avi {

using com::Guid;
using com::operator""_guid;
using com::Result;

constexpr Guid kAviMuxClsid = "{E2510970-F137-11CE-8B67-00AA00A3F1A6}"_guid;
constexpr Guid kFileWriterClsid = "{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}"_guid;
constexpr const char* kAviMuxName = "AVI mux";
constexpr const char* kFileWriterName = "File Writer";

// The stream the mux hands its writer.
constexpr Guid kAviStreamSubtype = "{E436EB88-524F-11CE-9F53-0020AF0BA770}"_guid;

using graph::FileSinkFilter;

// Between the mux and the writer of one module: the file the writer created
// when it paused, handed over once; the taker finishes and closes it.
class FileWriterSink : public com::Unknown {
  public:
    static constexpr Guid kIid = "{56544C40-0000-4000-8000-000000000001}"_guid;
    virtual std::unique_ptr<FileSink> TakeSink() = 0;  // 3
};

}  // namespace vtl::avi
