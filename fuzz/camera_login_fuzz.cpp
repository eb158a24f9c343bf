// The login text a control hands to a camera connection: user and password
// (split at the first newline) through the store's rules and both readings
// back, and the camera's side reading a login block's password bytes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/camera_password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vtl::common::CameraCipher;
    using vtl::common::CameraPasswordStore;
    static const CameraCipher cipher(CameraCipher::keyFromText("quokkas"));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string_view user = text.substr(0, newline);
    const std::string_view password =
        newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    CameraPasswordStore store;
    const auto before = store.bytes();
    if (!vtl::common::applyCameraLogin(store, user, password, cipher)) {
        if (store.bytes() != before) std::abort();  // a refusal changes nothing
        return 0;
    }
    if (!store.isGuest()) {
        const std::string digits = store.hexForm(cipher);
        CameraPasswordStore again;
        if (digits.size() != CameraPasswordStore::kHexDigits || !again.setHexForm(digits))
            std::abort();
    }
    CameraPasswordStore camera;
    camera.assign({data, std::min<size_t>(size, CameraPasswordStore::kLoginBytes)});
    camera.decipheredText(cipher);
    return 0;
}
