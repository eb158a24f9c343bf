/*
 * Each replaceable text number maps to one slot of a flat table that load fills from the language
 * file. setup decides between load and clear. text, formatString and format consult the table only
 * while loaded_ is set, and otherwise return the built-in text of the place asked for.
 */
#include "manager/core/texts.h"

#include "common/profile.h"
#include "manager/core/text_utf8.h"

namespace vtl::manager {

// Lower numbers take slots 0…148 and upper ones follow: 1 → 0, 149 → 148, 501 → 149, 649 → 297,
// the last of the 298 slots.
size_t TextLookup::slotOf(int number) {
    return number <= kLastLower ? static_cast<size_t>(number - 1)
                                : static_cast<size_t>(kLastLower + number - kFirstUpper);
}

void TextLookup::load(const std::filesystem::path& languageFile) {
    clear();
    const common::Profile file = common::Profile::load(languageFile);
    for (int number = 1; number <= kLastLower; ++number) {
        for (int key : {number, number + kFirstUpper - 1}) {
            auto value = file.getString("Language", std::to_string(key));
            if (value && isValidUtf8(*value)) table_[slotOf(key)] = std::move(*value);
        }
    }
    loaded_ = true;
}

void TextLookup::clear() {
    for (auto& entry : table_)
        entry.clear();
    loaded_ = false;
}

void TextLookup::setup(const std::filesystem::path& settingsFile) {
    if (common::readProfileInt(settingsFile, "EnableMultiLang", "MultiLang", 0) == 0) {
        clear();
        return;
    }
    load(settingsFile.parent_path() / "VantrelLanguage.ini");
}

std::string TextLookup::text(const Text& text) const {
    if (loaded_ && replaceable(text.number)) {
        const std::string& own = table_[slotOf(text.number)];
        if (!own.empty()) return own;
    }
    return std::string(text.builtin);
}

std::string TextLookup::formatString(const Text& text) const {
    std::string own = this->text(text);
    // A replacement such as "%d System-Error" for "%s System-Error" fails the check, so the
    // built-in text is used.
    if (own != text.builtin && !sameConversions(own, text.builtin))
        return std::string(text.builtin);
    return own;
}

std::string TextLookup::format(const Text& text, std::initializer_list<FormatArg> args) const {
    return formatText(formatString(text), args);
}

}  // namespace vtl::manager
