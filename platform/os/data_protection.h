#pragma once
// Per-user protection of secrets kept in the suite's files (camera passwords):
// AES-256-GCM with a key of 32 random bytes in a key file of the user's own.
//
// A protected value is "VPW1", a 12-byte random nonce, the ciphertext (as
// long as the clear value) and the 16-byte tag. The key file is created once,
// with mode 0600 and never over an existing file; a key file that is not a
// regular file owned by the user, or that group or others may use, is never
// read and never replaced, so a planted or widened key cannot take over.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vtl::os {

class DataProtection {
  public:
    static constexpr std::array<uint8_t, 4> kMagic{'V', 'P', 'W', '1'};
    static constexpr size_t kNonceBytes = 12;
    static constexpr size_t kTagBytes = 16;
    static constexpr size_t kOverhead = kMagic.size() + kNonceBytes + kTagBytes;
    static constexpr size_t kKeyBytes = 32;

    enum class KeyState {
        Ready,
        Missing,  // no key file (and none was to be created)
        Unsafe,   // not the user's, open to others, not a regular file or the wrong size
        Failed,   // the system refused to read or create it
    };
    enum class Creation { UseExisting, CreateWhenMissing };

    // The key file of the suite folder: "Vantrel.key".
    static std::filesystem::path defaultKeyFile();

    static DataProtection open(const std::filesystem::path& keyFile, Creation creation);

    DataProtection() = default;
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;
    DataProtection(DataProtection&& other) noexcept;
    DataProtection& operator=(DataProtection&& other) noexcept;
    ~DataProtection();

    KeyState state() const { return state_; }
    bool ready() const { return state_ == KeyState::Ready; }

    // Does `value` have the form of a protected value (magic and room for
    // nonce and tag)? Says nothing about whether it can be opened.
    static bool looksProtected(std::span<const uint8_t> value);

    // The protected form of `clear`; nothing without a key or when the random
    // source or the cipher fails.
    std::optional<std::vector<uint8_t>> protect(std::span<const uint8_t> clear) const;
    // The clear value; nothing without a key, for another key, or when the
    // value was changed.
    std::optional<std::vector<uint8_t>> unprotect(std::span<const uint8_t> value) const;

  private:
    void clear();

    KeyState state_ = KeyState::Missing;
    std::array<uint8_t, kKeyBytes> key_{};
};

}  // namespace vtl::os
