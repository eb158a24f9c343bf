/*
 * Stores and reads back an audio filter's camera login. The column chooses between the camera
 * rules shared by every client (Receive) and the send filter's guest handling, where a guest store
 * holds the raw password text rather than a ciphered form.
 */
#include "filters/audio/audio_login.h"

#include <cstring>

#include "filters/audio/audio_wire.h"

namespace vtl::audio {

namespace {

constexpr std::string_view kGuest = "guest";

}  // namespace

bool storeLogin(LoginColumn column, common::CameraPasswordStore& store, std::string_view user,
                std::string_view password, const common::CameraCipher& cipher) {
    if (user.empty() || user.size() > kMaxUserLength) return false;
    if (column == LoginColumn::Receive)
        return common::applyCameraLogin(store, user, password, cipher);
    if (!common::validCameraUser(user)) return false;
    // For the user "guest" the password bytes go in as they are, and loginPasswordText reads them
    // back up to the first zero byte.
    if (user == kGuest) {
        // Kept as text; a kind-1 login carries at most 31 bytes of it.
        if (password.size() > kMaxTextPassword) return false;
        store.assign({reinterpret_cast<const uint8_t*>(password.data()), password.size()});
        return true;
    }
    if (password == kGuest) {
        store.setGuest();
        return true;
    }
    // A password longer than the store's plain limit is passed to setHexForm instead of being
    // ciphered.
    if (password.size() > common::CameraPasswordStore::kMaxPassword)
        return store.setHexForm(password);
    return store.setPassword(password, cipher);
}

std::string loginPasswordText(LoginColumn column, const common::CameraPasswordStore& store,
                              const common::CameraCipher& cipher) {
    if (!store.isGuest()) return store.hexForm(cipher);
    if (column == LoginColumn::Receive) return std::string(kGuest);
    const auto& bytes = store.bytes();
    const char* text = reinterpret_cast<const char*>(bytes.data());
    return std::string(text, strnlen(text, bytes.size()));
}

}  // namespace vtl::audio
