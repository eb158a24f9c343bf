#pragma once
// Names the calling thread so that top, ps -L, perf and gdb tell the
// suite's threads apart. Linux keeps 15 characters; longer names are cut.

#include <string_view>

namespace vtl::os {

void nameThisThread(std::string_view name);

}  // namespace vtl::os
