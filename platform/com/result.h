#pragma once
// Result codes of every interface method: 0 and other non-negative values
// succeed, negative values fail. The values are the ones callers compare
// against (E_INVALIDARG is 0x80070057 everywhere).

#include <cstdint>
#include <string>

namespace vtl::com {

using Result = int32_t;

constexpr Result S_OK = 0;
constexpr Result S_FALSE = 1;
constexpr Result E_NOTIMPL = static_cast<Result>(0x80004001);
constexpr Result E_NOINTERFACE = static_cast<Result>(0x80004002);
constexpr Result E_POINTER = static_cast<Result>(0x80004003);
constexpr Result E_ABORT = static_cast<Result>(0x80004004);
constexpr Result E_FAIL = static_cast<Result>(0x80004005);
constexpr Result E_UNEXPECTED = static_cast<Result>(0x8000FFFF);
constexpr Result E_ACCESSDENIED = static_cast<Result>(0x80070005);
constexpr Result E_HANDLE = static_cast<Result>(0x80070006);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000E);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057);
// The class id is known to no module.
constexpr Result REGDB_E_CLASSNOTREG = static_cast<Result>(0x80040154);
// The module has no such class, or cannot make the asked interface.
constexpr Result CLASS_E_CLASSNOTAVAILABLE = static_cast<Result>(0x80040111);
// Dispatch: no member with that DISPID, or the wrong number or kind of arguments.
constexpr Result DISP_E_MEMBERNOTFOUND = static_cast<Result>(0x80020003);
constexpr Result DISP_E_TYPEMISMATCH = static_cast<Result>(0x80020005);
constexpr Result DISP_E_BADPARAMCOUNT = static_cast<Result>(0x8002000E);

constexpr bool succeeded(Result r) {
    return r >= 0;
}
constexpr bool failed(Result r) {
    return r < 0;
}

// "E_INVALIDARG (0x80070057)" for logs and test messages.
std::string resultText(Result r);

}  // namespace vtl::com
