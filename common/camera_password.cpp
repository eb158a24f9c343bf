/*
 * Implements a 16-round Feistel block cipher over 64-bit blocks and the camera password store
 * built on it. The constructor derives sixteen 48-bit subkeys from an 8-byte key, and encipher and
 * decipher both go through run, differing only in subkey order and the half exchange around the
 * rounds. The store holds either the guest word or a password enciphered block by block.
 * setPassword, setHexForm and assign fill it, while decipheredText and hexForm read it back
 * through a cipher built from the same key. applyCameraLogin chooses which of those setters a
 * login uses.
 */
#include "common/camera_password.h"

#include <algorithm>
#include <cstring>

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::common {

namespace {

// Bit tables number bits from 1, the most significant bit of the input first.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kFinalPermutation[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                      26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                      3,  9, 19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kKeyChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kKeyChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The substitution boxes every camera and client of the system share (the
// standard DES boxes): four rows of sixteen 4-bit values each.
constexpr uint8_t kBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of an `inBits`-wide value by a 1-based table, most significant first.
template <size_t N>
uint64_t permute(uint64_t in, int inBits, const uint8_t (&table)[N]) {
    // Each table entry p takes bit inBits − p of the input, counted from the least significant,
    // and shifts it in at the bottom, so the first entry ends as the top output bit; with inBits
    // 32, entry 32 takes bit 0.
    uint64_t out = 0;
    for (uint8_t position : table)
        out = out << 1 | ((in >> (inBits - position)) & 1);
    return out;
}

// Reads 8 bytes big-endian: byte 0 becomes the most significant.
uint64_t toWord(const uint8_t* bytes) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | bytes[i];
    return v;
}

uint32_t feistel(uint32_t half, uint64_t subkey) {
    // The expansion table widens the 32-bit half to 48 bits so it lines up with the subkey.
    const uint64_t mixed = permute(half, 32, kExpansion) ^ subkey;
    uint32_t out = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes bits 47–42 of the 48 and box 7 bits 5–0. The outer two bits choose the row
        // and the middle four the column: 33 (100001) gives row 3, column 0, entry 48.
        const unsigned six = unsigned(mixed >> (42 - 6 * box)) & 0x3F;
        const unsigned row = (six >> 4 & 2) | (six & 1);
        const unsigned column = six >> 1 & 0xF;
        // Eight 4-bit outputs make the 32-bit result, with box 0 in the top nibble.
        out = out << 4 | kBoxes[box][row * 16 + column];
    }
    return uint32_t(permute(out, 32, kPermutation));
}

constexpr char kGuest[] = "guest";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CameraCipher::CameraCipher(const Key& key) {
    // The key choice reduces the key to 56 bits, split into two 28-bit halves: c the upper, d the
    // lower.
    const uint64_t chosen = permute(toWord(key.data()), 64, kKeyChoice1);
    uint32_t c = uint32_t(chosen >> 28) & 0x0FFFFFFF;
    uint32_t d = uint32_t(chosen) & 0x0FFFFFFF;
    for (int round = 0; round < 16; ++round) {
        // Each half rotates left within 28 bits by the round's shift. The shifts add up to 28, so
        // after round 16 both halves are back where they began.
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        // The halves are rejoined as 56 bits and reduced to the round's 48-bit subkey.
        subkeys_[size_t(round)] = permute(uint64_t(c) << 28 | d, 56, kKeyChoice2);
    }
}

CameraCipher::Key CameraCipher::keyFromText(std::string_view text) {
    Key key{};
    // Bytes past the eighth are ignored, and a shorter text leaves the rest of the key zero.
    std::memcpy(key.data(), text.data(), std::min(text.size(), key.size()));
    return key;
}

CameraCipher::Block CameraCipher::encipher(const Block& in) const {
    return run(in, false);
}

CameraCipher::Block CameraCipher::decipher(const Block& in) const {
    return run(in, true);
}

CameraCipher::Block CameraCipher::run(const Block& in, bool decipher) const {
    const uint64_t start = permute(toWord(in.data()), 64, kInitialPermutation);
    uint32_t left = uint32_t(start >> 32);
    uint32_t right = uint32_t(start);
    // No exchange after the last round, so deciphering enters with the halves
    // exchanged and leaves the same way.
    if (decipher) std::swap(left, right);
    for (int round = 0; round < 16; ++round) {
        // Deciphering uses the subkeys last to first.
        const uint64_t subkey = subkeys_[size_t(decipher ? 15 - round : round)];
        const uint32_t next = left ^ feistel(right, subkey);
        left = right;
        right = next;
    }
    if (decipher) std::swap(left, right);
    const uint64_t out = permute(uint64_t(left) << 32 | right, 64, kFinalPermutation);
    Block block;
    // Writes the result back big-endian, the inverse of toWord.
    for (int i = 0; i < 8; ++i)
        block[size_t(i)] = uint8_t(out >> (56 - 8 * i));
    return block;
}

std::string cameraCipherKeyText() {
    // The settings file is read anew on every call.
    const Profile profile = Profile::load(os::suiteFolder() / "Vantrel.ini");
    return profile.getString("CameraCipher", "Key").value_or("quokkas");
}

void CameraPasswordStore::setGuest() {
    // Zeroing first leaves every byte after the five-letter word at 0.
    bytes_.fill(0);
    std::memcpy(bytes_.data(), kGuest, sizeof kGuest - 1);
}

bool CameraPasswordStore::isGuest() const {
    return std::memcmp(bytes_.data(), kGuest, sizeof kGuest - 1) == 0;
}

bool CameraPasswordStore::setPassword(std::string_view password, const CameraCipher& cipher) {
    // The length check comes before the fill, so a refused password leaves the store as it was.
    if (password.size() > kMaxPassword) return false;
    bytes_.fill(0);
    // The terminating zero is always enciphered: length / 8 + 1 blocks.
    const size_t blocks = password.size() / 8 + 1;
    // Example: 8 characters give 2 blocks, the second all zero. 31 characters give 4 blocks, which
    // is 32 bytes and stays within kSize and kLoginBytes.
    for (size_t b = 0; b < blocks; ++b) {
        CameraCipher::Block block{};
        const size_t from = b * 8;
        // The block starts zeroed, so a short last block is zero-padded and a block past the text
        // enciphers only zeros.
        if (from < password.size())
            std::memcpy(block.data(), password.data() + from,
                        std::min<size_t>(8, password.size() - from));
        const auto out = cipher.encipher(block);
        std::memcpy(bytes_.data() + from, out.data(), 8);
    }
    return true;
}

bool CameraPasswordStore::setHexForm(std::string_view digits) {
    // Digits decode into a scratch array first, so a bad digit found late leaves the store
    // untouched.
    if (digits.size() != kHexDigits) return false;
    std::array<uint8_t, kHexBytes> decoded{};
    for (size_t i = 0; i < kHexBytes; ++i) {
        const int high = hexValue(digits[2 * i]);
        const int low = hexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // For "A3", high 10 and low 3 give 0xA3.
        decoded[i] = uint8_t(high << 4 | low);
    }
    bytes_.fill(0);
    std::memcpy(bytes_.data(), decoded.data(), decoded.size());
    return true;
}

std::string CameraPasswordStore::decipheredText(const CameraCipher& cipher) const {
    // Three blocks fill 24 bytes. The extra zero and the strnlen limit end the text there even
    // when the plain bytes hold no zero.
    char text[25] = {};
    for (size_t b = 0; b < 3; ++b) {
        CameraCipher::Block block;
        std::memcpy(block.data(), bytes_.data() + b * 8, 8);
        const auto plain = cipher.decipher(block);
        std::memcpy(text + b * 8, plain.data(), 8);
    }
    return std::string(text, strnlen(text, 24));
}

std::string CameraPasswordStore::hexForm(const CameraCipher& cipher) const {
    // Three blocks give at most 24 characters, which always fit.
    CameraPasswordStore again;
    again.setPassword(decipheredText(cipher), cipher);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(kHexDigits);
    for (size_t i = 0; i < kHexBytes; ++i) {
        // The high nibble comes first, in upper case: byte 0xA3 gives "A3".
        out += kDigits[again.bytes_[i] >> 4];
        out += kDigits[again.bytes_[i] & 0xF];
    }
    return out;
}

bool validCameraUser(std::string_view user) {
    // Only the blank character is checked; other whitespace passes.
    return user.find(' ') == std::string_view::npos;
}

bool applyCameraLogin(CameraPasswordStore& store, std::string_view user, std::string_view password,
                      const CameraCipher& cipher) {
    if (!validCameraUser(user)) return false;
    // The guest user is always accepted, but the store changes only when the password is also the
    // guest word.
    if (user == kGuest) {
        if (password == kGuest) store.setGuest();
        return true;
    }
    // A text over 31 characters is taken only as the hexadecimal form, so a 40-character password
    // is refused and the store kept.
    if (password.size() > CameraPasswordStore::kMaxPassword) return store.setHexForm(password);
    return store.setPassword(password, cipher);
}

}  // namespace vtl::common
