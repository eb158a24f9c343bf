/*
 * Looks up the viewer's numbered texts, taking translations from the language file when the
 * settings file enables them. load fills a number-to-text table from the file. text answers from
 * that table and, with multi-language on, writes each missing built-in text back and caches it.
 * Line breaks are stored as backslash-n so each text fits on one profile line.
 */
#include "viewer/core/viewer_texts.h"

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::viewer {
namespace {
constexpr std::string_view kLanguageSection = "Language";
constexpr int kFirstText = 2000;
constexpr int kLastText = 2099;

// A profile value is one line, so line breaks are kept as "\n".
std::string escapeLines(std::string_view text) {
    std::string out;
    for (char c : text)
        c == '\n' ? out += "\\n" : out += c;
    return out;
}

// A backslash followed by n becomes a line break; any other backslash, including one at the end,
// is kept.
std::string unescapeLines(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

void ViewerTexts::load(const std::filesystem::path& settingsFile,
                       const std::filesystem::path& languageFile) {
    // Clearing first means a reload drops texts no longer in the file.
    table_.clear();
    languageFile_ = languageFile;
    multi_ = common::readProfileInt(settingsFile, "EnableMultiLang", "MultiLang", 0) != 0;
    if (!multi_) return;
    const common::Profile file = common::Profile::load(languageFile);
    for (int n = kFirstText; n <= kLastText; ++n) {
        auto value = file.getString(kLanguageSection, std::to_string(n));
        // Empty values are skipped so the built-in text is used. Values are cut to 129 characters
        // before unescaping, so an escaped line break counts as two.
        if (value && !value->empty()) table_[n] = unescapeLines(value->substr(0, kMaxTextLength));
    }
}

void ViewerTexts::load() {
    const auto folder = os::suiteFolder();
    load(folder / "Vantrel.ini", folder / "PekLanguage.ini");
}

// With multi-language off nothing is cached and every call returns the built-in text. With it on,
// a missing text is cached after its write, so it is written at most once per load.
std::string ViewerTexts::text(const ViewerText& text) {
    if (auto found = table_.find(text.number); found != table_.end()) return found->second;
    std::string builtin(text.builtin);
    if (multi_) {
        // Written once; a failed write leaves the file for the next start.
        common::writeProfileString(languageFile_, kLanguageSection, std::to_string(text.number),
                                   escapeLines(builtin));
        table_[text.number] = builtin;
    }
    return builtin;
}

}  // namespace vtl::viewer
