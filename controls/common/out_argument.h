#pragma once
// Out-arguments of control methods: the caller lends a com::Pointer to its
// own variable. Numbers go into a variable of at least their size; text goes
// whole into the caller's std::string, so no text is ever cut to a buffer.

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/com/variant.h"

namespace vtl::control {

// False (nothing written) when the pointer is null or too small.
template <class T>
bool writeOut(com::Pointer out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!out.data || out.size < sizeof(T)) return false;
    std::memcpy(out.data, &value, sizeof(T));
    return true;
}

inline bool writeOut(com::Pointer out, const std::string& text) {
    if (!out.data || out.size != sizeof(std::string)) return false;
    *static_cast<std::string*>(out.data) = text;
    return true;
}

// What a host passes for an out-argument.
template <class T>
com::Pointer outArgument(T& variable) {
    return com::Pointer{&variable, sizeof(T)};
}

}  // namespace vtl::control
