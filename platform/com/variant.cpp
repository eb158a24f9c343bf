/*
 * Implements the out-of-line conversions of Variant. toInt32 is the hub: toBool, toFloat and
 * toText handle a few kinds themselves and send every other kind through it. Text is parsed with
 * strtoll or strtof. A Pointer converts only to bool, to text and to itself.
 */
#include "platform/com/variant.h"

#include <cstdio>
#include <cstdlib>

namespace vtl::com {

bool Variant::toBool() const {
    if (kind() == VariantKind::Text) {
        const std::string& text = std::get<std::string>(value_);
        // Only these two spellings are taken as true. "True" falls through to toInt32, which gives
        // 0 because the text does not parse fully, so the result is false. "1" is true through
        // toInt32.
        if (text == "true" || text == "TRUE") return true;
    }
    // Pointer is tested before the fallback because toInt32 gives 0 for every pointer.
    if (kind() == VariantKind::Pointer) return std::get<Pointer>(value_).data != nullptr;
    return toInt32() != 0;
}

int32_t Variant::toInt32() const {
    switch (kind()) {
        case VariantKind::Bool:
            return std::get<bool>(value_) ? 1 : 0;
        case VariantKind::Int16:
            return std::get<int16_t>(value_);
        case VariantKind::Int32:
            return std::get<int32_t>(value_);
        case VariantKind::Colour:
            return static_cast<int32_t>(std::get<Colour>(value_).value);
        case VariantKind::Float:
            // The cast truncates toward zero: 2.9f gives 2 and -2.9f gives -2.
            return static_cast<int32_t>(std::get<float>(value_));
        case VariantKind::Text: {
            const std::string& text = std::get<std::string>(value_);
            char* end = nullptr;
            // Base 0 lets strtoll take decimal, 0x hexadecimal and leading-0 octal, so "0x1F"
            // gives 31 and "010" gives 8.
            const long long value = std::strtoll(text.c_str(), &end, 0);
            // The whole text must be consumed and must not be empty. "12abc" stops at 'a' and
            // gives 0, and "" also gives 0.
            return end && *end == '\0' && !text.empty() ? static_cast<int32_t>(value) : 0;
        }
        default:
            return 0;
    }
}

std::string Variant::toText() const {
    switch (kind()) {
        case VariantKind::Empty:
            return {};
        case VariantKind::Text:
            return std::get<std::string>(value_);
        case VariantKind::Bool:
            return std::get<bool>(value_) ? "true" : "false";
        case VariantKind::Colour: {
            char text[16];
            // Six zero-padded hexadecimal digits: Colour{0xFF} gives "0x0000FF".
            std::snprintf(text, sizeof text, "0x%06X", std::get<Colour>(value_).value);
            return text;
        }
        case VariantKind::Pointer: {
            char text[48];
            const Pointer& p = std::get<Pointer>(value_);
            std::snprintf(text, sizeof text, "%p/%zu", p.data, p.size);
            return text;
        }
        case VariantKind::Float: {
            char text[32];
            // %g gives the short form: 1.5f becomes "1.5" and 1e7f becomes "1e+07".
            std::snprintf(text, sizeof text, "%g", static_cast<double>(std::get<float>(value_)));
            return text;
        }
        default:
            // Int16 and Int32 reach this case and print in decimal.
            return std::to_string(toInt32());
    }
}

float Variant::toFloat() const {
    if (kind() == VariantKind::Float) return std::get<float>(value_);
    if (kind() == VariantKind::Text)
        return std::strtof(std::get<std::string>(value_).c_str(), nullptr);
    return static_cast<float>(toInt32());
}

Pointer Variant::toPointer() const {
    // Every other kind, Text included, gives a null Pointer of size 0.
    return kind() == VariantKind::Pointer ? std::get<Pointer>(value_) : Pointer{};
}

}  // namespace vtl::com
