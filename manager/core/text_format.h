#pragma once
// The suite's own formatter for texts that may come from the language file.
// A replacement text is a format only in shape: it is never handed to printf.
// It is used only when its conversions equal those of the built-in text, in
// order, so a translator can move words around a "%s" but cannot add one.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vtl::manager {

using FormatArg = std::variant<int64_t, std::string_view>;

// The conversions of `format` in order ("%s", "%02d", ...), without "%%";
// nothing when the text holds a conversion this formatter does not know
// ("%n", "%*d", a lone "%" at the end, ...).
std::optional<std::vector<std::string>> conversionsOf(std::string_view format);

// Is `replacement` a valid stand-in for `builtin`?
bool sameConversions(std::string_view replacement, std::string_view builtin);

// Formats `format` with `args` for the conversions d i u x X o c s and %%,
// with the flags "-0+ #", a width and a precision. A missing argument gives
// an empty field; an unknown conversion is copied as it stands.
std::string formatText(std::string_view format, std::initializer_list<FormatArg> args);
std::string formatText(std::string_view format, const std::vector<FormatArg>& args);

}  // namespace vtl::manager
