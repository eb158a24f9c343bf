#pragma once
// The version records of the suite's files and the components the about box
// lists. A record is an ELF note the build puts into each deliverable, read
// here from the file itself; the codec library reports its own version.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtl::manager {

using VersionFields = std::vector<std::pair<std::string, std::string>>;

// The "Key=Value" lines of the file's version note, in their order; nothing
// when the file cannot be read, is not ELF or carries no record.
std::optional<VersionFields> readVersionRecord(const std::filesystem::path& file);

inline constexpr const char* kVersionFieldNames[] = {
    "FileDescription", "OriginalFileName", "ProductName",   "InternalName",
    "FileVersion",     "ProductVersion",   "LegalCopyright"};
inline constexpr std::string_view kFilePathField = "File Path";

struct AboutComponent {
    enum class Kind { File, Codec, BuiltIn };
    std::string tab;  // the file name, or the name of the built-in part
    Kind kind = Kind::File;
};

// The about box's tabs, in order.
const std::vector<AboutComponent>& aboutComponents();

// The rows of one tab: the record's fields in the fixed order ("Read error"
// for a field the record lacks) and the file path. Nothing when the
// component's file is not installed in `moduleFolder`.
std::optional<VersionFields> aboutRows(const AboutComponent& component,
                                       const std::filesystem::path& moduleFolder);

}  // namespace vtl::manager
