#pragma once
// A filter that writes what it receives into a file takes the file's name
// through this interface ("File Writer" and the like).

#include <cstdint>

#include "platform/com/unknown.h"

namespace vtl::graph {

using com::operator""_guid;

class FileSinkFilter : public com::Unknown {
  public:
    static constexpr com::Guid kIid = "{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}"_guid;
    // Only while stopped. The file is created at the next pause.
    virtual com::Result SetFileName(const char* fileName) = 0;         // 3
    virtual com::Result GetCurFile(char* fileName, int32_t size) = 0;  // 4
};

}  // namespace vtl::graph
