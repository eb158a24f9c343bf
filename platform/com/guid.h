/*
 * Guid holds class and interface identifiers, and parses their text form in constexpr code.
 * Because parsing is constexpr, the consteval _guid literal rejects a malformed identifier at
 * compile time. Equality and ordering are defaulted field by field, and a std::hash specialisation
 * lets Guid key unordered containers.
 */
#pragma once
// Class, interface, category and media-type identifiers, written as
// "{0D1B5A00-0000-4000-8000-000000000001}".

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vtl::com {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // Accepts the 38-character braced form, or the 36 characters without
    // braces; hexadecimal digits in either case.
    static constexpr std::optional<Guid> parse(std::string_view text);
    // The identifier of a FourCC subtype ("YUY2", "MP4S"): the code in the
    // first field of {XXXXXXXX-0000-0010-8000-00AA00389B71}.
    static constexpr Guid fromFourcc(uint32_t fourcc);

    // Upper-case braced form.
    std::string toString() const;
    constexpr bool isNull() const { return *this == Guid{}; }

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    // The defaulted ordering compares data1, then data2, then data3, then the data4 bytes in
    // sequence.
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

namespace detail {
// Any character that is not a hex digit gives -1, which makes hexField reject its whole field.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Fields are at most 8 digits long, so the 64-bit accumulator never overflows before the caller
// narrows it.
constexpr std::optional<uint64_t> hexField(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hexValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}
}  // namespace detail

constexpr std::optional<Guid> Guid::parse(std::string_view text) {
    // A 38-character text must have both braces. Once they are stripped, it is checked exactly
    // like the bare 36-character form.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    // Dashes must sit at 8, 13, 18 and 23, splitting the text into groups of 8, 4, 4, 4 and 12
    // digits.
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    const auto a = detail::hexField(text.substr(0, 8));
    const auto b = detail::hexField(text.substr(9, 4));
    const auto c = detail::hexField(text.substr(14, 4));
    if (!a || !b || !c) return std::nullopt;
    Guid guid;
    guid.data1 = static_cast<uint32_t>(*a);
    guid.data2 = static_cast<uint16_t>(*b);
    guid.data3 = static_cast<uint16_t>(*c);
    // The start of each two-digit byte: 19 and 21 cover the fourth group, and 24 through 34 cover
    // the six bytes of the last group, skipping the dash at 23.
    constexpr size_t kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (size_t i = 0; i < 8; ++i) {
        const auto byte = detail::hexField(text.substr(kByteOffsets[i], 2));
        if (!byte) return std::nullopt;
        guid.data4[i] = static_cast<uint8_t>(*byte);
    }
    return guid;
}

// The FourCC goes unchanged into data1. The remaining fields are the fixed values that every
// identifier from this function shares.
constexpr Guid Guid::fromFourcc(uint32_t fourcc) {
    return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// For identifiers written in the sources: a malformed literal does not compile.
consteval Guid operator""_guid(const char* text, size_t size) {
    const auto guid = Guid::parse(std::string_view(text, size));
    // Throwing in a consteval function makes the evaluation non-constant, so a malformed literal
    // is a compile error, not a runtime throw.
    if (!guid) throw "malformed identifier";
    return *guid;
}

}  // namespace vtl::com

template <>
struct std::hash<vtl::com::Guid> {
    // data4 is folded with a multiplier of 131. The result is XORed with data1, data2 and data3
    // packed into one 64-bit word: data1 in the high 32 bits, data2 in bits 16 to 31, data3 in the
    // low 16 bits.
    size_t operator()(const vtl::com::Guid& g) const noexcept {
        uint64_t tail = 0;
        for (uint8_t b : g.data4)
            tail = tail * 131 + b;
        return std::hash<uint64_t>{}((uint64_t{g.data1} << 32 | uint64_t{g.data2} << 16 | g.data3) ^
                                     tail);
    }
};
