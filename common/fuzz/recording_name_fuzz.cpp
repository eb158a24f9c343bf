// Recording names are read back from whatever a folder holds, and stored
// paths come from settings an operator edits: the strict parser must accept
// only what the formatter writes, and a converted path must stay under its
// drive's folder.
#include <cstdlib>
#include <string_view>

#include "common/recording_name.h"
#include "platform/os/drive_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace vtl;
    if (auto name = common::parseRecordingFileName(text)) {
        if (common::formatRecordingFileName(*name) != text) std::abort();
        if (!common::hasRecordingStem(text)) std::abort();
    }
    (void)common::recordingStemStart(text);
    (void)common::parseYearFolder(text);

    static const os::DriveMap drives = os::DriveMap::fromEntries({{"D", "/srv/rec"}}, "/suite");
    if (auto real = drives.toRealPath(text)) {
        const std::string path = real->lexically_normal().string();
        const bool underD = path == "/srv/rec" || path.starts_with("/srv/rec/");
        const bool underC = path == "/suite" || path.starts_with("/suite/");
        if (!underD && !underC) std::abort();
        for (const auto& part : *real)
            if (part == "..") std::abort();
    }
    return 0;
}
