/*
 * Keeps a profile file as a list of its lines, so a rewrite changes only the lines it touches and
 * keeps comments, blank lines, order and unknown keys. Every lookup is a line scan. findSection
 * finds the first header whose name matches without regard to case, and sectionEnd finds the next
 * header. findKey finds the first "key=" line between the two, and the getters and setters build
 * on it. Writes go through save or updateProfile, which take an exclusive flock on a separate lock
 * file beside the profile before the file's contents are replaced.
 */
#include "common/profile.h"

#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vtl::common {
namespace fs = std::filesystem;
namespace {

constexpr size_t npos = std::string::npos;

// Strips only spaces and tabs; a stray '\r' or any other whitespace stays part of the text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Case folding covers ASCII letters only; other bytes must match exactly, so names with non-ASCII
// letters compare byte for byte.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The name of a "[section]" line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    // Text after the closing ']' is ignored and the name is trimmed, so "[ Camera ] x" names
    // "Camera". A '[' line without ']' is not a header and counts as an ordinary line of the
    // section above it.
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    size_t close = line.find(']');
    if (close == npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

// Only a line whose first non-blank character is ';' or '#' is a comment; a ';' later in a line
// stays part of the value.
bool isComment(std::string_view line) {
    line = trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Accepts both cases, so decodeBlock reads lowercase digits even though encodeBlock writes
// uppercase.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Example: "dir/Vantrel.ini" is locked through "dir/.Vantrel.ini.lock". The lock needs its own
// file because the profile is replaced by a rename, and a lock held on the old file would not be
// seen by a writer that opens the new one.
std::string lockPathFor(const fs::path& path) {
    return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

// Holds the advisory lock that serialises writers of one profile file.
class ProfileLock {
  public:
    // Blocks until no other holder remains, and retries a flock interrupted by a signal. O_CLOEXEC
    // keeps the descriptor, and with it the lock, out of programs started through exec.
    explicit ProfileLock(const fs::path& path) {
        fd_ = ::open(lockPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace

// Example: the bytes 12 F0 give "12F0", followed by their sum 0x102 mod 256 = 02, so the result is
// "12F002"; an empty block gives "00".
std::string encodeBlock(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * (data.size() + 1));
    uint8_t sum = 0;
    for (uint8_t byte : data) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
        sum = static_cast<uint8_t>(sum + byte);
    }
    text.push_back(kDigits[sum >> 4]);
    text.push_back(kDigits[sum & 0x0F]);
    return text;
}

// Decoding fills a scratch buffer one byte longer than target, and target is copied only after
// every digit and the checksum have passed. Example: "12F002" with a two-byte target gives 12 F0,
// while "12F003" fails the sum.
bool decodeBlock(std::string_view text, std::span<uint8_t> target) {
    if (text.size() != 2 * (target.size() + 1)) return false;
    std::vector<uint8_t> bytes(target.size() + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < target.size(); ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes.back()) return false;
    std::copy(bytes.begin(), bytes.end() - 1, target.begin());
    return true;
}

// Example: "  -42abc" reads as -42. Once one more digit could overflow the result, the remaining
// digits are ignored.
int64_t parseLeadingInt(std::string_view value) {
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    int64_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        if (result > (INT64_MAX - 9) / 10) break;  // saturate instead of overflowing
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

// crlf_ is set when any line ends in CRLF, and text() then ends every line with CRLF. A trailing
// newline ends the last line rather than opening an empty one: "a\nb\n" gives the lines "a" and
// "b" with finalNewline_ true, and text() returns the same string.
Profile Profile::parse(std::string_view text) {
    Profile profile;
    profile.crlf_ = text.find("\r\n") != npos;
    profile.finalNewline_ = text.empty() || text.back() == '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        profile.lines_.push_back({std::string(line)});
        start = end + 1;
    }
    return profile;
}

// Binary mode keeps the '\r' bytes that parse needs in order to detect a CRLF file.
Profile Profile::load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str());
}

size_t Profile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = sectionName(lines_[i].text);
        if (name && equalsNoCase(*name, section)) return i;
    }
    return npos;
}

// Returns the index of the next header, or lines_.size() when the section runs to the end; the
// lines from header+1 up to that index are the section's body.
size_t Profile::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && !sectionName(lines_[i].text))
        ++i;
    return i;
}

// Only the first section with that name is searched, so a key in a later section of the same name
// is never found. The key is split at the first '=': "a=b=c" is key "a", and valueStart points at
// "b=c".
size_t Profile::findKey(std::string_view section, std::string_view key, size_t* valueStart) const {
    size_t header = findSection(section);
    if (header == npos) return npos;
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const std::string& line = lines_[i].text;
        if (isComment(line)) continue;
        size_t eq = line.find('=');
        if (eq == npos) continue;
        if (equalsNoCase(trim(std::string_view(line).substr(0, eq)), key)) {
            if (valueStart) *valueStart = eq + 1;
            return i;
        }
    }
    return npos;
}

// The value is trimmed of blanks; an empty value reads as an empty string, not as absent.
std::optional<std::string> Profile::getString(std::string_view section,
                                              std::string_view key) const {
    size_t valueStart = 0;
    size_t line = findKey(section, key, &valueStart);
    if (line == npos) return std::nullopt;
    return std::string(trim(std::string_view(lines_[line].text).substr(valueStart)));
}

// A key that is present but whose value has no digits reads as 0, not as absent.
std::optional<int64_t> Profile::getInt(std::string_view section, std::string_view key) const {
    auto value = getString(section, key);
    if (!value) return std::nullopt;
    return parseLeadingInt(*value);
}

int64_t Profile::getInt(std::string_view section, std::string_view key, int64_t fallback) const {
    return getInt(section, key).value_or(fallback);
}

// Returns false both when the key is missing and when its text is not a valid block of target's
// size; target is unchanged in either case.
bool Profile::getBlock(std::string_view section, std::string_view key,
                       std::span<uint8_t> target) const {
    auto value = getString(section, key);
    return value && decodeBlock(*value, target);
}

bool Profile::hasSection(std::string_view section) const {
    return findSection(section) != npos;
}

// Duplicate keys are compared without regard to case, and the first spelling in the file is kept.
std::vector<std::string> Profile::keys(std::string_view section) const {
    std::vector<std::string> result;
    size_t header = findSection(section);
    if (header == npos) return result;
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const std::string& line = lines_[i].text;
        size_t eq = line.find('=');
        if (isComment(line) || eq == npos) continue;
        std::string key(trim(std::string_view(line).substr(0, eq)));
        bool seen = std::any_of(result.begin(), result.end(),
                                [&](const std::string& k) { return equalsNoCase(k, key); });
        if (!seen) result.push_back(std::move(key));
    }
    return result;
}

// A replaced line is rewritten whole as key=value, using the caller's spelling of the key and no
// blanks around '='.
void Profile::setString(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry = std::string(key) + "=" + std::string(value);
    if (size_t line = findKey(section, key, nullptr); line != npos) {
        lines_[line].text = std::move(entry);
        return;
    }
    size_t header = findSection(section);
    // A missing section is appended at the end of the document as its header followed by the one
    // key.
    if (header == npos) {
        lines_.push_back({"[" + std::string(section) + "]"});
        lines_.push_back({std::move(entry)});
        return;
    }
    // Insert after the last non-blank line of the section, so a blank line
    // separating it from the next section stays where it was.
    size_t at = sectionEnd(header);
    // Example: in "[A]", "x=1", "", "[B]", sectionEnd is 3, the blank line moves the insertion
    // point back to 2, and "y=2" lands between "x=1" and the blank line.
    while (at > header + 1 && trim(lines_[at - 1].text).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at), {std::move(entry)});
}

void Profile::setInt(std::string_view section, std::string_view key, int64_t value) {
    setString(section, key, std::to_string(value));
}

void Profile::setBlock(std::string_view section, std::string_view key,
                       std::span<const uint8_t> data) {
    setString(section, key, encodeBlock(data));
}

// Removes only the first matching line; later duplicates of the key remain.
void Profile::removeKey(std::string_view section, std::string_view key) {
    if (size_t line = findKey(section, key, nullptr); line != npos) {
        lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(line));
    }
}

// Removes the header and every line up to the next header, including the comments and blank lines
// inside the section.
void Profile::removeSection(std::string_view section) {
    size_t header = findSection(section);
    if (header == npos) return;
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(header),
                 lines_.begin() + static_cast<ptrdiff_t>(sectionEnd(header)));
}

// Lines are joined with the one line ending chosen at parse time; the last line gets an ending
// only when the parsed text ended with a newline.
std::string Profile::text() const {
    const char* eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].text;
        if (i + 1 < lines_.size() || finalNewline_) out += eol;
    }
    return out;
}

int Profile::save(const fs::path& path) const {
    return save(path, os::ReplaceOptions{});
}

// The lock is held only while the file is replaced, so changes other writers made after this
// document was loaded are overwritten; updateProfile keeps them.
int Profile::save(const fs::path& path, const os::ReplaceOptions& options) const {
    ProfileLock lock(path);
    if (!lock.held()) return errno ? errno : EIO;
    return os::replaceFileContents(path, text(), options);
}

// Each call loads and parses the whole file afresh.
std::optional<std::string> readProfileString(const fs::path& path, std::string_view section,
                                             std::string_view key) {
    return Profile::load(path).getString(section, key);
}

int64_t readProfileInt(const fs::path& path, std::string_view section, std::string_view key,
                       int64_t fallback) {
    return Profile::load(path).getInt(section, key, fallback);
}

bool readProfileBlock(const fs::path& path, std::string_view section, std::string_view key,
                      std::span<uint8_t> target) {
    return Profile::load(path).getBlock(section, key, target);
}

// The file is loaded after the lock is taken, so another writer's change cannot land between the
// read and the replace and then be lost. change runs while the lock is held. It must not call a
// helper that locks the same file: that helper's flock on a second descriptor would wait for this
// one.
int updateProfile(const fs::path& path, const std::function<void(Profile&)>& change) {
    ProfileLock lock(path);
    if (!lock.held()) return errno ? errno : EIO;
    Profile profile = Profile::load(path);
    change(profile);
    return os::replaceFileContents(path, profile.text());
}

// The lambdas capture by reference, which holds because updateProfile calls them before it
// returns.
int writeProfileString(const fs::path& path, std::string_view section, std::string_view key,
                       std::string_view value) {
    return updateProfile(path, [&](Profile& p) { p.setString(section, key, value); });
}

int writeProfileInt(const fs::path& path, std::string_view section, std::string_view key,
                    int64_t value) {
    return updateProfile(path, [&](Profile& p) { p.setInt(section, key, value); });
}

int writeProfileBlock(const fs::path& path, std::string_view section, std::string_view key,
                      std::span<const uint8_t> data) {
    return updateProfile(path, [&](Profile& p) { p.setBlock(section, key, data); });
}

}  // namespace vtl::common
