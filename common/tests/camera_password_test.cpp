/*
 * Tests the camera cipher against an independent reference and pins the password store's
 * behaviour. Random blocks are enciphered by CameraCipher and by OpenSSL's DES-ECB under the same
 * key, and the OpenSSL result is reshaped so the halves are not exchanged after the last round.
 * The two must agree, and deciphering must give the input back. Store tests fix a known answer,
 * the block layout for each password length, the login rules for guest, plain and hexadecimal
 * passwords, and reading the key text from the suite's settings file.
 */
#include "common/camera_password.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fstream>
#include <random>

#include "platform/os/suite_folder.h"

namespace vtl::common {
namespace {

using Block = CameraCipher::Block;

// Built once from "quokkas", the same key text referenceEncipher gives OpenSSL, so both sides
// encipher under one key.
const CameraCipher& defaultCipher() {
    static const CameraCipher cipher(CameraCipher::keyFromText("quokkas"));
    return cipher;
}

// Upper-case digits, high nibble first, so byte 0xED becomes "ED", the same form as the store's
// hexForm.
std::string hex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

// DES's initial permutation; the final one is its inverse.
constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Big-endian: byte 0 lands in the top eight bits, so bit position 1 below is the first byte's most
// significant bit, as the DES tables count.
uint64_t word(const Block& b) {
    uint64_t v = 0;
    for (uint8_t byte : b)
        v = v << 8 | byte;
    return v;
}

// The inverse of word: the top byte of v goes to index 0.
Block block(uint64_t v) {
    Block b;
    for (int i = 0; i < 8; ++i)
        b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
    return b;
}

// Positions run from 1 (the most significant bit) to 64 (the lowest), the numbering kIp uses.
uint64_t bit(uint64_t v, int position) {
    return v >> (64 - position) & 1;
}

// Output bit i, counted from the top, is input bit kIp[i].
uint64_t ip(uint64_t v) {
    uint64_t out = 0;
    for (int p : kIp)
        out = out << 1 | bit(v, p);
    return out;
}

// Puts input bit i+1 back at position kIp[i], which undoes ip, so fp(ip(v)) == v.
uint64_t fp(uint64_t v) {
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
        if (bit(v, i + 1)) out |= uint64_t(1) << (64 - kIp[i]);
    }
    return out;
}

// What our cipher must give: DES with the halves left unexchanged after the
// last round, from OpenSSL's DES (a legacy algorithm in OpenSSL 3).
Block referenceEncipher(const Block& in) {
    // Loaded once per process. DES-ECB sits in the legacy provider in OpenSSL 3, and loading any
    // provider explicitly stops the default one from loading by itself, so both are loaded.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    EXPECT_TRUE(legacy && standard);
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    EXPECT_NE(des, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const Block key = CameraCipher::keyFromText("quokkas");
    EVP_EncryptInit_ex(ctx, des, nullptr, key.data(), nullptr);
    // Without padding, eight bytes in give exactly eight bytes out, as the length check confirms,
    // and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Block out{};
    int length = 0;
    EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), int(in.size()));
    EXPECT_EQ(length, 8);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(des);
    // DES output is FP(R16‖L16). Applying IP recovers R16‖L16, exchanging the 32-bit halves gives
    // L16‖R16, and FP then yields the cipher with no last exchange.
    const uint64_t halves = ip(word(out));
    return block(fp(halves << 32 | halves >> 32));
}

TEST(CameraCipher, MatchesDesWithoutTheLastExchangeAndInvertsItself) {
    // A fixed seed makes the 200 blocks the same on every run, so a failing index can be replayed.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 200; ++i) {
        const Block in = block(random());
        const Block ours = defaultCipher().encipher(in);
        // Compares 64-bit words so a failure prints numbers, tagged with the block's index.
        ASSERT_EQ(word(ours), word(referenceEncipher(in))) << i;
        ASSERT_EQ(word(defaultCipher().decipher(ours)), word(in)) << i;
    }
}

TEST(CameraPasswordStore, KnownAnswerAndHexadecimalForm) {
    CameraPasswordStore store;
    // "qzvb" fits in one block. hexForm covers 22 bytes, which is 44 digits: the 8 enciphered
    // bytes, then 14 zero bytes.
    ASSERT_TRUE(store.setPassword("qzvb", defaultCipher()));
    EXPECT_EQ(hex(store.bytes().data(), 8), "ED0112CC716F60C6");
    EXPECT_EQ(store.hexForm(defaultCipher()), "ED0112CC716F60C6" + std::string(28, '0'));
    EXPECT_EQ(store.decipheredText(defaultCipher()), "qzvb");
}

// Block counts grow with the length plus a terminator: "" and 7 characters take 1 block, 8 take 2,
// and 31 take 4. Every byte after those blocks must be zero. The text read back is cut to 24
// characters.
TEST(CameraPasswordStore, BlocksFollowTheLengthWithTheTerminatorAlwaysEnciphered) {
    const Block zero{};
    const auto zeroCipher = defaultCipher().encipher(zero);
    for (const auto& [password, blocks] : std::vector<std::pair<std::string, size_t>>{
             {"", 1}, {"1234567", 1}, {"12345678", 2}, {std::string(31, 'x'), 4}}) {
        CameraPasswordStore store;
        ASSERT_TRUE(store.setPassword(password, defaultCipher()));
        const auto& bytes = store.bytes();
        for (size_t b = blocks * 8; b < bytes.size(); ++b)
            ASSERT_EQ(bytes[b], 0) << password << " byte " << b;
        // The block after the text is the cipher of a zero block only when
        // the text filled its blocks exactly.
        if (password.size() % 8 == 0) {
            // For "" and "12345678" the terminator starts a block of its own (offsets 0 and 8), so
            // that block is the cipher of eight zero bytes.
            EXPECT_TRUE(std::equal(zeroCipher.begin(), zeroCipher.end(),
                                   bytes.begin() + long(password.size())))
                << password;
        }
        EXPECT_EQ(store.decipheredText(defaultCipher()), password.substr(0, 24));
    }
}

// A "guest" user marks the store as guest whatever password comes with it. Other users get their
// password enciphered.
TEST(CameraPasswordStore, LoginRules) {
    const CameraCipher& cipher = defaultCipher();
    CameraPasswordStore store;
    ASSERT_TRUE(applyCameraLogin(store, "guest", "guest", cipher));
    EXPECT_TRUE(store.isGuest());
    // The guest account keeps its word whatever other password comes with it.
    ASSERT_TRUE(applyCameraLogin(store, "guest", "secret", cipher));
    EXPECT_TRUE(store.isGuest());

    // A password of exactly 44 hexadecimal digits, in either case, is taken as the ciphertext
    // itself. So the digits of an earlier login reproduce the same first 22 bytes.
    ASSERT_TRUE(applyCameraLogin(store, "admin", "secret", cipher));
    const std::string digits = store.hexForm(cipher);
    ASSERT_EQ(digits.size(), 44u);
    const auto before = store.bytes();
    CameraPasswordStore again;
    ASSERT_TRUE(applyCameraLogin(again, "admin", digits, cipher));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 22, again.bytes().begin()));
    // Lower-case digits are the same ciphertext.
    std::string lower = digits;
    for (char& c : lower)
        c = char(std::tolower(c));
    CameraPasswordStore fromLower;
    ASSERT_TRUE(applyCameraLogin(fromLower, "admin", lower, cipher));
    EXPECT_EQ(fromLower.bytes(), again.bytes());

    struct Refused {
        std::string user, password;
    };
    // Refused cases: a space in the user name, a plain password of 32 characters, 43 or 50
    // characters, and 44 digits holding a non-hexadecimal "G". Each refusal must leave the store's
    // bytes exactly as they were.
    std::string gDigits = digits;
    gDigits[10] = 'G';
    for (const auto& r : std::vector<Refused>{{"ad min", "secret"},
                                              {"admin", std::string(32, 'a')},
                                              {"admin", std::string(43, 'a')},
                                              {"admin", std::string(50, 'A')},
                                              {"admin", gDigits}}) {
        EXPECT_FALSE(applyCameraLogin(store, r.user, r.password, cipher)) << r.password;
        EXPECT_EQ(store.bytes(), before) << r.password;
    }
}

// With no settings file the key text is "quokkas". A [CameraCipher] Key line in Vantrel.ini,
// written with CRLF, replaces it. The file is removed again so later tests see the default key.
TEST(CameraCipher, KeyComesFromTheSettingsFile) {
    EXPECT_EQ(cameraCipherKeyText(), "quokkas");
    const auto path = os::suiteFolder() / "Vantrel.ini";
    std::filesystem::create_directories(os::suiteFolder());
    {
        std::ofstream out(path);
        out << "[CameraCipher]\r\nKey=wombats\r\n";
    }
    EXPECT_EQ(cameraCipherKeyText(), "wombats");
    std::filesystem::remove(path);
    // A different key must encipher the same block differently.
    const CameraCipher other(CameraCipher::keyFromText("wombats"));
    const Block in = block(0x0123456789ABCDEF);
    EXPECT_NE(other.encipher(in), defaultCipher().encipher(in));
}

}  // namespace
}  // namespace vtl::common
