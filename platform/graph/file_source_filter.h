#pragma once
// A filter that reads a file takes the file's name through this interface
// (the AVI source and the like).

#include <cstdint>

#include "platform/com/unknown.h"

namespace vtl::graph {

using com::operator""_guid;

class FileSourceFilter : public com::Unknown {
  public:
    static constexpr com::Guid kIid = "{56544C20-0000-4000-8000-000000000023}"_guid;
    // Once, before the first connection: opens the file and creates the
    // output pins for what it holds. Fails when the file cannot be read.
    virtual com::Result Load(const char* fileName) = 0;                // 3
    virtual com::Result GetCurFile(char* fileName, int32_t size) = 0;  // 4
};

}  // namespace vtl::graph
