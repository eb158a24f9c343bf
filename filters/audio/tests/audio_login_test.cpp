#include "filters/audio/audio_login.h"

#include <gtest/gtest.h>

namespace vtl::audio {
namespace {

const common::CameraCipher kCipher(common::CameraCipher::keyFromText("quokkas"));

// What a store holds after a login, as the filter reads it back, with the
// text its first blocks decipher to when it holds ciphertext.
struct Read {
    bool accepted;
    std::string password;  // as read back
    std::string plain;     // deciphered, or the text itself for a guest store
};

Read login(LoginColumn column, std::string_view user, std::string_view password) {
    common::CameraPasswordStore store;
    std::array<uint8_t, 45> marker{};
    marker.fill('x');
    store.assign(marker);
    const bool ok = storeLogin(column, store, user, password, kCipher);
    Read r{ok, loginPasswordText(column, store, kCipher), ""};
    r.plain = store.isGuest() ? std::string(reinterpret_cast<const char*>(store.bytes().data()))
                              : store.decipheredText(kCipher);
    return r;
}

TEST(AudioLogin, BothColumnsOfTheLoginTable) {
    common::CameraPasswordStore secret;
    ASSERT_TRUE(secret.setPassword("secret", kCipher));
    const std::string digits = secret.hexForm(kCipher);
    ASSERT_EQ(digits.size(), 44u);
    struct Case {
        LoginColumn column;
        const char* user;
        std::string password;
        bool accepted;
        std::string readBack;  // "" for the hexadecimal form
        std::string plain;
    };
    const auto R = LoginColumn::Receive;
    const auto S = LoginColumn::Send;
    const Case cases[] = {
        {R, "guest", "guest", true, "guest", "guest"},
        // The receive filter leaves the store as it was for another guest password.
        {R, "guest", "other", true, "", ""},
        // Kept as text, and read back as the hexadecimal form of what it holds.
        {S, "guest", "other", true, "", ""},
        {S, "guest", "guest2", true, "guest2", "guest2"},
        {R, "root", "guest", true, "", "guest"},
        {S, "root", "guest", true, "guest", "guest"},
        {R, "root", digits, true, "", "secret"},
        {S, "root", digits, true, "", "secret"},
        {R, "root", "secret", true, "", "secret"},
        {S, "root", "secret", true, "", "secret"},
        {R, "ro ot", "secret", false, "", ""},
        {S, "uuuuuuuuuuuuuuuuuuuuuuuu", "secret", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column == R ? "receive " : "send ") + c.user + "/" + c.password);
        const Read r = login(c.column, c.user, c.password);
        EXPECT_EQ(r.accepted, c.accepted);
        if (!c.accepted) continue;
        if (c.readBack.empty()) {
            EXPECT_EQ(r.password.size(), 44u);
        } else {
            EXPECT_EQ(r.password, c.readBack);
        }
        if (!c.plain.empty()) {
            EXPECT_EQ(r.plain, c.plain);
        }
    }
}

}  // namespace
}  // namespace vtl::audio
