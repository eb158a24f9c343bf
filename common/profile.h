#pragma once
// Sectioned profile files ("Vantrel.ini", "NodeInfo.mni", ...), with the
// classic semantics every program of the suite relies on:
//  - "[section]" lines open sections; "key=value" lines follow;
//  - section and key names match without regard to case; the first match wins;
//  - an absent file, section or key reads as absent;
//  - integers are read from the leading decimal digits of the value;
//  - everything else in the file (comments, unknown keys, order) is kept on write;
//  - CRLF and LF are both read; a file keeps its line ending when rewritten.
// Several programs share one file, so every write reads the current file,
// changes it and replaces it through a temporary file and a rename, all under
// an advisory lock held on a lock file beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/atomic_file.h"

namespace vtl::common {

// The text form of a binary block: 2·N uppercase hexadecimal digits, then one
// more pair holding the sum of the N bytes modulo 256.
std::string encodeBlock(std::span<const uint8_t> data);
// Decodes into `target` only when `text` has exactly 2·(N+1) hexadecimal
// digits for N = target.size() and the checksum matches; otherwise returns
// false and leaves `target` as it was.
bool decodeBlock(std::string_view text, std::span<uint8_t> target);

// Reads an integer the classic way: optional blanks and sign, then the leading
// decimal digits; a value with no digits reads as 0.
int64_t parseLeadingInt(std::string_view value);

// One profile document in memory, keeping every line it was given.
class Profile {
  public:
    Profile() = default;
    static Profile parse(std::string_view text);
    // Loads `path`; an absent or unreadable file gives an empty document.
    static Profile load(const std::filesystem::path& path);

    std::optional<std::string> getString(std::string_view section, std::string_view key) const;
    std::optional<int64_t> getInt(std::string_view section, std::string_view key) const;
    int64_t getInt(std::string_view section, std::string_view key, int64_t fallback) const;
    bool getBlock(std::string_view section, std::string_view key, std::span<uint8_t> target) const;
    bool hasSection(std::string_view section) const;
    // Keys of a section in file order (first occurrence of each).
    std::vector<std::string> keys(std::string_view section) const;

    // Replaces the first matching key, else appends the key at the end of the
    // first matching section, else appends a new section.
    void setString(std::string_view section, std::string_view key, std::string_view value);
    void setInt(std::string_view section, std::string_view key, int64_t value);
    void setBlock(std::string_view section, std::string_view key, std::span<const uint8_t> data);
    void removeKey(std::string_view section, std::string_view key);
    void removeSection(std::string_view section);

    std::string text() const;
    bool usesCrlf() const { return crlf_; }

    // Writes the document to `path` through "<path>.tmp" and an overwriting
    // rename. Returns 0 or the errno of the failed step; on failure the old
    // file stays in place.
    int save(const std::filesystem::path& path) const;
    // The same with the caller's retry rule for the rename.
    int save(const std::filesystem::path& path, const os::ReplaceOptions& options) const;

  private:
    struct Line {
        std::string text;  // without its line ending
    };
    // Index of the first line of the first section named `section` (its
    // header), or npos.
    size_t findSection(std::string_view section) const;
    size_t sectionEnd(size_t header) const;
    size_t findKey(std::string_view section, std::string_view key, size_t* valueStart) const;

    std::vector<Line> lines_;
    bool crlf_ = false;
    bool finalNewline_ = true;
};

// File-level helpers for single values; each takes the advisory lock for its
// read-modify-write.
std::optional<std::string> readProfileString(const std::filesystem::path& path,
                                             std::string_view section, std::string_view key);
int64_t readProfileInt(const std::filesystem::path& path, std::string_view section,
                       std::string_view key, int64_t fallback);
bool readProfileBlock(const std::filesystem::path& path, std::string_view section,
                      std::string_view key, std::span<uint8_t> target);

// Applies `change` to the current contents of `path` and replaces the file,
// all under the file's advisory lock. Returns 0 or an errno.
int updateProfile(const std::filesystem::path& path, const std::function<void(Profile&)>& change);
int writeProfileString(const std::filesystem::path& path, std::string_view section,
                       std::string_view key, std::string_view value);
int writeProfileInt(const std::filesystem::path& path, std::string_view section,
                    std::string_view key, int64_t value);
int writeProfileBlock(const std::filesystem::path& path, std::string_view section,
                      std::string_view key, std::span<const uint8_t> data);

}  // namespace vtl::common
