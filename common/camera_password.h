#pragma once
// The motion-JPEG cameras' password forms, shared by the camera session and
// both audio filters: the 45-byte store that holds either the guest word or
// password ciphertext, the 44-digit hexadecimal text a control passes
// instead of the password, and the 64-bit block cipher every camera and
// client must share (a DES-structured Feistel cipher whose halves are not
// exchanged after the last round).

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vtl::common {

class CameraCipher {
  public:
    using Block = std::array<uint8_t, 8>;
    using Key = std::array<uint8_t, 8>;

    explicit CameraCipher(const Key& key);
    // The key text as the setting gives it: its first 8 bytes, zero-padded.
    static Key keyFromText(std::string_view text);

    Block encipher(const Block& in) const;
    Block decipher(const Block& in) const;

  private:
    Block run(const Block& in, bool decipher) const;
    std::array<uint64_t, 16> subkeys_{};  // 48 bits each, right-aligned
};

// The key text: "Vantrel.ini", section "CameraCipher", key "Key"; "quokkas"
// when absent. Every camera and client of an installation must agree on it.
std::string cameraCipherKeyText();

// The store a login sends. Either the unencrypted word "guest" or the
// ciphertext of the password (length / 8 + 1 blocks, each enciphered on
// its own), zero after that.
class CameraPasswordStore {
  public:
    static constexpr size_t kSize = 45;
    static constexpr size_t kLoginBytes = 32;  // what a login block carries
    static constexpr size_t kHexBytes = 22;    // what the hexadecimal form holds
    static constexpr size_t kHexDigits = 44;
    // Longer passwords do not reach a camera whole (the login carries 32 bytes).
    static constexpr size_t kMaxPassword = 31;

    CameraPasswordStore() { setGuest(); }

    void setGuest();
    bool isGuest() const;  // the store begins with "guest"
    // Zeroes the store and enciphers `password` into it; false (store
    // unchanged) when it is longer than kMaxPassword.
    bool setPassword(std::string_view password, const CameraCipher& cipher);
    // Takes exactly 44 hexadecimal digits (either case) as the first 22
    // ciphertext bytes; the rest of the store becomes 0. Anything else is
    // refused and leaves the store unchanged.
    bool setHexForm(std::string_view digits);
    // The password text deciphered from the first three blocks, re-enciphered,
    // and its first 22 bytes as 44 upper-case digits.
    std::string hexForm(const CameraCipher& cipher) const;
    // The text the first three blocks decipher to (up to its first zero).
    std::string decipheredText(const CameraCipher& cipher) const;

    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
    // The bytes a login carried (a camera reads the store back from them).
    void assign(std::span<const uint8_t> bytes) {
        bytes_.fill(0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), bytes_.begin());
    }

  private:
    std::array<uint8_t, kSize> bytes_{};
};

// The store a camera login leaves behind, by the rules every client shares:
// the guest user keeps the guest word only with the guest password (any
// other password leaves the store as it is); texts longer than 31
// characters count only as the 44-digit hexadecimal form; anything else is
// enciphered. false when the login is refused (the store is then unchanged).
bool applyCameraLogin(CameraPasswordStore& store, std::string_view user, std::string_view password,
                      const CameraCipher& cipher);
// A user name may not contain a blank.
bool validCameraUser(std::string_view user);

}  // namespace vtl::common
