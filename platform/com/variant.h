#pragma once
// The values that cross a dispatch boundary: properties, method arguments
// and results, event arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace vtl::com {

// 0x00BBGGRR, as colour properties store it.
struct Colour {
    uint32_t value = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// Borrowed memory (an out buffer, a size to write back, event data valid
// only during the call): the Variant never owns it.
struct Pointer {
    void* data = nullptr;
    size_t size = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};

enum class VariantKind : int { Empty = 0, Bool, Int16, Int32, Text, Colour, Pointer, Float };

class Variant {
  public:
    Variant() = default;
    Variant(bool v) : value_(v) {}
    Variant(int16_t v) : value_(v) {}
    Variant(int32_t v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v ? v : "")) {}
    Variant(Colour v) : value_(v) {}
    Variant(Pointer v) : value_(v) {}
    Variant(float v) : value_(v) {}

    VariantKind kind() const { return static_cast<VariantKind>(value_.index()); }
    bool isEmpty() const { return kind() == VariantKind::Empty; }

    // Conversions a container expects: numbers and booleans convert into each
    // other, decimal or 0x-hexadecimal text converts to numbers, everything
    // converts to text. What does not convert gives 0 / false / empty.
    bool toBool() const;
    int32_t toInt32() const;
    int16_t toInt16() const { return static_cast<int16_t>(toInt32()); }
    std::string toText() const;
    Colour toColour() const { return Colour{static_cast<uint32_t>(toInt32())}; }
    Pointer toPointer() const;
    float toFloat() const;

    // The conversion picked by type, for typed proxies.
    template <class T>
    T as() const;

    friend bool operator==(const Variant&, const Variant&) = default;

  private:
    std::variant<std::monostate, bool, int16_t, int32_t, std::string, Colour, Pointer, float>
        value_;
};

template <>
inline bool Variant::as<bool>() const {
    return toBool();
}
template <>
inline int16_t Variant::as<int16_t>() const {
    return toInt16();
}
template <>
inline int32_t Variant::as<int32_t>() const {
    return toInt32();
}
template <>
inline std::string Variant::as<std::string>() const {
    return toText();
}
template <>
inline Colour Variant::as<Colour>() const {
    return toColour();
}
template <>
inline Pointer Variant::as<Pointer>() const {
    return toPointer();
}
template <>
inline float Variant::as<float>() const {
    return toFloat();
}
template <>
inline Variant Variant::as<Variant>() const {
    return *this;
}

}  // namespace vtl::com
