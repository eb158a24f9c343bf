/*
 * Formats text with a printf-like subset (flags - 0 + space #, width and precision up to 255,
 * h/hh/l/ll lengths, letters d i u x X o c s) taking arguments from a list of FormatArg values.
 * parseConversion reads one conversion into a Conversion, render turns it and one argument into
 * text, and formatWith walks the format string, copying literal text and feeding arguments in
 * order. A conversion it cannot parse is copied as a literal '%', and a missing argument renders
 * as empty or as the value 0. conversionsOf and sameConversions use the same parser, so that a
 * replacement format can be checked against a built-in one before it is used.
 */
#include "manager/core/text_format.h"

#include <algorithm>

namespace vtl::manager {
namespace {

// Widths and precisions beyond this come from no text of ours.
constexpr size_t kMaxWidth = 255;

// One parsed conversion; text runs from the '%' to the conversion letter, so the caller can skip
// past it by its size.
struct Conversion {
    std::string_view text;  // from '%' to the conversion letter
    bool leftAlign = false, zeroPad = false, plus = false, space = false, alternate = false;
    size_t width = 0;
    std::optional<size_t> precision;
    bool longValue = false;
    char letter = 0;
};

// Parses the conversion starting at format[pos] == '%'. Nothing when it is
// not one this formatter handles.
std::optional<Conversion> parseConversion(std::string_view format, size_t pos) {
    Conversion c;
    size_t i = pos + 1;
    auto at = [&](size_t k) { return k < format.size() ? format[k] : '\0'; };
    for (;; ++i) {
        const char f = at(i);
        if (f == '-')
            c.leftAlign = true;
        else if (f == '0')
            c.zeroPad = true;
        else if (f == '+')
            c.plus = true;
        else if (f == ' ')
            c.space = true;
        else if (f == '#')
            c.alternate = true;
        else
            break;
    }
    // Reads a run of decimal digits into value; for "256" the value reaches 25, then 256, which is
    // above 255, so the parse fails.
    auto digits = [&](size_t& value) {
        while (at(i) >= '0' && at(i) <= '9') {
            value = value * 10 + static_cast<size_t>(at(i) - '0');
            if (value > kMaxWidth) return false;
            ++i;
        }
        return true;
    };
    if (!digits(c.width)) return std::nullopt;
    // A '.' with no digits after it leaves the precision at 0, as in printf.
    if (at(i) == '.') {
        ++i;
        size_t precision = 0;
        if (!digits(precision)) return std::nullopt;
        c.precision = precision;
    }
    // h and hh are accepted and ignored; l and ll mark a 64-bit value, and without them integers
    // are cut to 32 bits in render.
    if (at(i) == 'h') {
        ++i;
        if (at(i) == 'h') ++i;
    } else if (at(i) == 'l') {
        c.longValue = true;
        ++i;
        if (at(i) == 'l') ++i;
    }
    const char letter = at(i);
    if (std::string_view("diuxXocs").find(letter) == std::string_view::npos || letter == '\0')
        return std::nullopt;
    c.letter = letter;
    // For "%02d" at pos 0, i ends at 3, so text is the 4 characters "%02d".
    c.text = format.substr(pos, i + 1 - pos);
    return c;
}

// Digits are produced least significant first and then reversed; the do-while makes zero give "0"
// rather than an empty string.
std::string digitsOf(uint64_t value, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    do {
        out.push_back(set[value % base]);
        value /= base;
    } while (value != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

// Both a missing argument and a string argument count as 0 for integer conversions.
int64_t asInteger(const FormatArg* arg) {
    if (!arg) return 0;
    if (const auto* v = std::get_if<int64_t>(arg)) return *v;
    return 0;
}

// Builds the body and any sign or 0x prefix, applies precision, then pads to the width.
std::string render(const Conversion& c, const FormatArg* arg) {
    std::string prefix;
    std::string body;
    bool numeric = true;
    switch (c.letter) {
        case 's': {
            numeric = false;
            if (arg) {
                if (const auto* text = std::get_if<std::string_view>(arg))
                    body = std::string(*text);
                else
                    body = std::to_string(std::get<int64_t>(*arg));
            }
            if (c.precision && body.size() > *c.precision) body.resize(*c.precision);
            break;
        }
        case 'c':
            numeric = false;
            if (arg) body.push_back(static_cast<char>(asInteger(arg)));
            break;
        case 'd':
        case 'i': {
            int64_t value = asInteger(arg);
            // Without l the value is cut to 32 bits, then its magnitude is taken by negating as
            // unsigned, so the most negative value still gets its digits without signed overflow.
            if (!c.longValue) value = static_cast<int32_t>(value);
            const uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value)
                                                 : static_cast<uint64_t>(value);
            body = digitsOf(magnitude, 10, false);
            if (value < 0)
                prefix = "-";
            else if (c.plus)
                prefix = "+";
            else if (c.space)
                prefix = " ";
            break;
        }
        default: {
            uint64_t value = static_cast<uint64_t>(asInteger(arg));
            // 32-bit cut for non-long values: -1 given to %u becomes 4294967295.
            if (!c.longValue) value = static_cast<uint32_t>(value);
            const unsigned base = c.letter == 'o' ? 8 : (c.letter == 'u' ? 10 : 16);
            body = digitsOf(value, base, c.letter == 'X');
            // The # flag adds 0x or 0X only for a nonzero hex value, and for octal it adds a
            // leading 0 only when the digits do not already start with one.
            if (c.alternate && value != 0 && base == 16) prefix = c.letter == 'X' ? "0X" : "0x";
            if (c.alternate && base == 8 && body.front() != '0') body.insert(0, "0");
            break;
        }
    }
    // For numbers, precision is the minimum count of digits: "%.3d" of 7 gives "007", and a
    // precision of 0 with the value 0 prints no digits.
    if (numeric && c.precision) {
        if (*c.precision == 0 && body == "0") body.clear();
        if (body.size() < *c.precision) body.insert(0, *c.precision - body.size(), '0');
    }
    const size_t length = prefix.size() + body.size();
    // Padding never cuts text that is already at least as wide as the width.
    if (length >= c.width) return prefix + body;
    const size_t pad = c.width - length;
    if (c.leftAlign) return prefix + body + std::string(pad, ' ');
    // Zero padding goes between the sign and the digits and is ignored when a precision is given:
    // "%05d" of -5 gives prefix "-", body "5", pad 3, so "-0005".
    if (numeric && c.zeroPad && !c.precision) return prefix + std::string(pad, '0') + body;
    return std::string(pad, ' ') + prefix + body;
}

template <class Args>
std::string formatWith(std::string_view format, const Args& args) {
    std::string out;
    auto next = args.begin();
    size_t i = 0;
    while (i < format.size()) {
        const size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            out.push_back('%');
            i = percent + 2;
            continue;
        }
        const auto c = parseConversion(format, percent);
        // An unknown conversion emits its '%' and scanning resumes at the next character, so "%n"
        // comes out as "%n" and no argument is used up.
        if (!c) {
            out.push_back('%');
            i = percent + 1;
            continue;
        }
        // Once the arguments run out, render gets null and prints an empty string or 0.
        const FormatArg* arg = next != args.end() ? &*next : nullptr;
        if (next != args.end()) ++next;
        out.append(render(*c, arg));
        i = percent + c->text.size();
    }
    return out;
}

}  // namespace

// Lists each conversion's full text in order, skipping "%%"; "%s %% %02d" gives {"%s", "%02d"}.
// Any conversion the formatter cannot parse makes the whole result empty.
std::optional<std::vector<std::string>> conversionsOf(std::string_view format) {
    std::vector<std::string> found;
    size_t i = 0;
    while ((i = format.find('%', i)) != std::string_view::npos) {
        if (i + 1 < format.size() && format[i + 1] == '%') {
            i += 2;
            continue;
        }
        const auto c = parseConversion(format, i);
        if (!c) return std::nullopt;
        found.emplace_back(c->text);
        i += c->text.size();
    }
    return found;
}

// True only when both formats parse and their conversions match in text and order, so "%s then %d"
// against "%d, %s" is false.
bool sameConversions(std::string_view replacement, std::string_view builtin) {
    const auto mine = conversionsOf(replacement);
    const auto theirs = conversionsOf(builtin);
    return mine && theirs && *mine == *theirs;
}

// Both overloads share formatWith and differ only in how the arguments are held.
std::string formatText(std::string_view format, std::initializer_list<FormatArg> args) {
    return formatWith(format, args);
}

std::string formatText(std::string_view format, const std::vector<FormatArg>& args) {
    return formatWith(format, args);
}

}  // namespace vtl::manager
