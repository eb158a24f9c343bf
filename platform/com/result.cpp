/*
 * Names a result code for logs and test messages. The switch maps each listed constant to its
 * identifier, and any other value is labelled "result". The raw value is always appended in hex,
 * so codes with the same name stay distinguishable.
 */
#include "platform/com/result.h"

#include <cstdio>

namespace vtl::com {

std::string resultText(Result r) {
    const char* name = nullptr;
    switch (r) {
        case S_OK:
            name = "S_OK";
            break;
        case S_FALSE:
            name = "S_FALSE";
            break;
        case E_NOTIMPL:
            name = "E_NOTIMPL";
            break;
        case E_NOINTERFACE:
            name = "E_NOINTERFACE";
            break;
        case E_POINTER:
            name = "E_POINTER";
            break;
        case E_ABORT:
            name = "E_ABORT";
            break;
        case E_FAIL:
            name = "E_FAIL";
            break;
        case E_UNEXPECTED:
            name = "E_UNEXPECTED";
            break;
        case E_ACCESSDENIED:
            name = "E_ACCESSDENIED";
            break;
        case E_HANDLE:
            name = "E_HANDLE";
            break;
        case E_OUTOFMEMORY:
            name = "E_OUTOFMEMORY";
            break;
        case E_INVALIDARG:
            name = "E_INVALIDARG";
            break;
        case REGDB_E_CLASSNOTREG:
            name = "REGDB_E_CLASSNOTREG";
            break;
        case CLASS_E_CLASSNOTAVAILABLE:
            name = "CLASS_E_CLASSNOTAVAILABLE";
            break;
        case DISP_E_MEMBERNOTFOUND:
            name = "DISP_E_MEMBERNOTFOUND";
            break;
        case DISP_E_TYPEMISMATCH:
            name = "DISP_E_TYPEMISMATCH";
            break;
        case DISP_E_BADPARAMCOUNT:
            name = "DISP_E_BADPARAMCOUNT";
            break;
        default:
            break;
    }
    // 64 bytes hold the longest name, CLASS_E_CLASSNOTAVAILABLE at 25 characters, plus the
    // 13-character " (0x........)" suffix and the terminator. snprintf truncates rather than
    // overflowing in any case.
    char text[64];
    // Casting to uint32_t prints negative codes as their bit pattern: E_FAIL gives "E_FAIL
    // (0x80004005)", and an unlisted -1 gives "result (0xFFFFFFFF)".
    std::snprintf(text, sizeof text, "%s (0x%08X)", name ? name : "result",
                  static_cast<uint32_t>(r));
    return text;
}

}  // namespace vtl::com
