/*
 * Reads the "Key=Value" version record from the note sections of a 64-bit little-endian ELF file
 * and builds the rows of each about-box tab. readVersionRecord walks the section headers and hands
 * each small note section to findRecord. findRecord walks that section's notes and gives the first
 * matching note's text to parseRecord. aboutRows chooses by kind: fixed rows, the loaded codec
 * library's own version calls, or the file's record fitted to the fixed field list.
 */
#include "manager/core/version_record.h"

#include <dlfcn.h>
#include <elf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <cstring>
#include <fstream>

namespace vtl::manager {
namespace {

// Compared with its terminating NUL, so n_namesz must be 8 and a longer owner such as "VantrelX"
// does not match.
constexpr char kNoteOwner[] = "Vantrel";
constexpr uint32_t kNoteType = 1;
// A record is a few hundred bytes; larger note sections are someone else's.
constexpr uint64_t kMaxNoteSection = 64 * 1024;
constexpr uint16_t kMaxSections = 4096;

template <typename T>
bool readAt(std::ifstream& in, uint64_t offset, T& out) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(&out), sizeof(out));
    return static_cast<size_t>(in.gcount()) == sizeof(out);
}

// Note names and descriptors are padded to 4 bytes: 5 → 8, 8 → 8, 0 → 0.
uint64_t align4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

// Lines without '=' or starting with '=' are skipped, a value keeps any later '=', and a last line
// without a newline still counts; this always returns a list, possibly empty.
std::optional<VersionFields> parseRecord(std::string_view text) {
    VersionFields fields;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        size_t eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0) {
            fields.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return fields;
}

// Walks the notes of one section's bytes; every size comes from the file, so
// each is checked against what is left.
std::optional<VersionFields> findRecord(const std::vector<char>& bytes) {
    uint64_t pos = 0;
    while (bytes.size() - pos >= sizeof(Elf64_Nhdr)) {
        Elf64_Nhdr header;
        std::memcpy(&header, bytes.data() + pos, sizeof(header));
        pos += sizeof(header);
        uint64_t nameSpan = align4(header.n_namesz);
        uint64_t descSpan = align4(header.n_descsz);
        // nameSpan is checked first so the second subtraction cannot wrap; a note claiming more
        // bytes than remain ends the search of the whole section.
        if (nameSpan > bytes.size() - pos || descSpan > bytes.size() - pos - nameSpan) {
            return std::nullopt;
        }
        const char* name = bytes.data() + pos;
        const char* desc = name + nameSpan;
        if (header.n_type == kNoteType && header.n_namesz == sizeof(kNoteOwner) &&
            std::memcmp(name, kNoteOwner, sizeof(kNoteOwner)) == 0) {
            std::string_view text(desc, header.n_descsz);
            // The descriptor is cut at its first NUL, so padding or a terminator never reaches the
            // parsed text.
            text = text.substr(0, text.find('\0'));
            return parseRecord(text);
        }
        pos += nameSpan + descSpan;
    }
    return std::nullopt;
}

std::optional<VersionFields> codecRecord() {
    Dl_info info{};
    // dladdr names the shared object holding avcodec_version, i.e. the libavcodec actually loaded,
    // whose path fills the file-name and path rows.
    if (dladdr(reinterpret_cast<void*>(&avcodec_version), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path file = info.dli_fname;
    unsigned v = avcodec_version();
    std::string version = std::to_string(AV_VERSION_MAJOR(v)) + "." +
                          std::to_string(AV_VERSION_MINOR(v)) + "." +
                          std::to_string(AV_VERSION_MICRO(v));
    return VersionFields{{"FileDescription", "FFmpeg codec library"},
                         {"OriginalFileName", file.filename().string()},
                         {"ProductName", "FFmpeg"},
                         {"InternalName", "libavcodec"},
                         {"FileVersion", version},
                         {"ProductVersion", av_version_info()},
                         {"LegalCopyright", avcodec_license()},
                         {std::string(kFilePathField), file.string()}};
}

VersionFields builtInSenderRows() {
    return {{"FileDescription", "MP3 talk audio sender, built into Vantrel"},
            {"OriginalFileName", "Vantrel"},
            {"ProductName", "Vantrel"},
            {"InternalName", "OrvMP3SendAudio"},
            {"FileVersion", "2.0"},
            {"ProductVersion", "2.0"},
            {"LegalCopyright", "Copyright (C) The Vantrel developers; MP3 encoding by LAME"},
            {std::string(kFilePathField), "(built in)"}};
}

}  // namespace

std::optional<VersionFields> readVersionRecord(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    Elf64_Ehdr eh;
    if (!in || !readAt(in, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum > kMaxSections) {
        return std::nullopt;
    }
    // The first section holding a record wins; a section header that cannot be read ends the
    // search with nothing, even if a later section would match.
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!readAt(in, eh.e_shoff + uint64_t{i} * sizeof(sh), sh)) {
            return std::nullopt;
        }
        // Non-note sections and notes above 64 KiB are skipped without reading their bytes.
        if (sh.sh_type != SHT_NOTE || sh.sh_size > kMaxNoteSection) {
            continue;
        }
        std::vector<char> bytes(sh.sh_size);
        in.seekg(static_cast<std::streamoff>(sh.sh_offset));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (static_cast<uint64_t>(in.gcount()) != sh.sh_size) {
            return std::nullopt;
        }
        if (auto record = findRecord(bytes)) {
            return record;
        }
    }
    return std::nullopt;
}

const std::vector<AboutComponent>& aboutComponents() {
    using K = AboutComponent::Kind;
    // Built once on first call; the order here is the order of the tabs.
    static const std::vector<AboutComponent> list{
        {"OrvViewerCtrl.so", K::File},  {"OrvNetSource.so", K::File},
        {"OrvOCX.so", K::File},         {"OrvMJPGBMP.so", K::File},
        {"OrvRecvAudio.so", K::File},   {"OrvSendAudioOCX.so", K::File},
        {"OrvSendAudio.so", K::File},   {"libLUMOM.so", K::File},
        {"libOrvNetLib.so", K::File},   {"libavcodec", K::Codec},
        {"OrvMP3SendAudio", K::BuiltIn}};
    return list;
}

std::optional<VersionFields> aboutRows(const AboutComponent& component,
                                       const std::filesystem::path& moduleFolder) {
    // Built-in and codec tabs never look in moduleFolder, so they appear even when no module file
    // is installed.
    if (component.kind == AboutComponent::Kind::BuiltIn) {
        return builtInSenderRows();
    }
    if (component.kind == AboutComponent::Kind::Codec) {
        return codecRecord();
    }
    std::filesystem::path file = moduleFolder / component.tab;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    // An installed file without a readable record still yields rows, each field reading "Read
    // error".
    VersionFields record = readVersionRecord(file).value_or(VersionFields{});
    VersionFields rows;
    // Only the seven named fields appear, in kVersionFieldNames order; other keys are dropped and,
    // for a repeated key, the first occurrence wins.
    for (const char* name : kVersionFieldNames) {
        std::string value = "Read error";
        for (const auto& [key, text] : record) {
            if (key == name) {
                value = text;
                break;
            }
        }
        rows.emplace_back(name, value);
    }
    rows.emplace_back(kFilePathField, file.string());
    return rows;
}

}  // namespace vtl::manager
