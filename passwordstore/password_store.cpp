/*
 * Keeps a salted MD5 digest of a password, bound to a network adapter's hardware address, in one
 * profile section, and implements the five store operations on it. Each operation first checks the
 * store file with lstat and refuses files that others could have written. Writers run inside
 * common::updateProfile, where ensureKey makes a missing section before anything is read.
 * storeDigest builds the digest from digestInput and md5Hex, and isAdmin recomputes the same
 * digest from the typed password and compares it with the stored one.
 */
#include "passwordstore/password_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/profile.h"
#include "platform/os/suite_folder.h"

namespace vtl::passwordstore {
namespace {

using common::Profile;

enum class FileState { Absent, Usable, Refused };

// Another user's file, or one others may write, could carry a digest or an
// "Adapter" choice planted by someone else: such a store is refused.
FileState storeFileState(const std::filesystem::path& path) {
    // lstat does not follow links, so a symlink at the store path is not S_ISREG and is refused.
    // Only ENOENT counts as Absent; any other lstat failure is Refused.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? FileState::Absent : FileState::Refused;
    // 022 masks the group and other write bits: 0620 or 0602 is refused, while 0600 or 0644
    // passes.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0)
        return FileState::Refused;
    return FileState::Usable;
}

std::string piece(std::string_view text, size_t start, long count) {
    // A count of zero or less gives an empty piece. So does a start at or past the end, so substr
    // never sees a start beyond the text.
    if (count <= 0 || start >= text.size()) return {};
    return std::string(text.substr(start, static_cast<size_t>(count)));
}

std::optional<std::string> newSalt() {
    // 26 random bytes, each written as two lowercase hex digits, make the 52-character salt; if
    // RAND_bytes fails, the result is nullopt.
    unsigned char bytes[kSaltLength / 2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string salt;
    for (unsigned char b : bytes) {
        salt += kDigits[b >> 4];
        salt += kDigits[b & 15];
    }
    return salt;
}

// "0001" must hold a plain decimal number; anything else is an unreadable value.
std::optional<int> enableFlag(const Profile& profile) {
    const auto value = profile.getString(kKeyPath, kEnableValue);
    // At most nine digits keep the sum within int (999999999 fits). Empty text, a sign or any
    // non-digit makes the flag unreadable.
    if (!value || value->empty() || value->size() > 9) return std::nullopt;
    int flag = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        flag = flag * 10 + (c - '0');
    }
    return flag;
}

std::optional<std::string> validSalt(const Profile& profile) {
    auto salt = profile.getString(kKeyPath, kSaltValue);
    // Only the length is checked. A salt of the wrong length is treated as missing, and
    // storeDigest then makes a new one.
    if (!salt || salt->size() != kSaltLength) return std::nullopt;
    return salt;
}

// A store that is not there yet is made as an installation would make it.
bool ensureKey(Profile& profile) {
    // An existing section is kept as it is, even with values missing; only an absent section gets
    // the defaults. Nothing is written when no salt can be made.
    if (profile.hasSection(kKeyPath)) return true;
    const auto salt = newSalt();
    if (!salt) return false;
    profile.setInt(kKeyPath, kEnableValue, 0);
    profile.setString(kKeyPath, kMarkerValue, kMarkerFresh);
    profile.setString(kKeyPath, kSaltValue, *salt);
    return true;
}

std::optional<std::string> chosenAdapter(const Environment& env, const Profile& profile) {
    // A null adapters callback means no adapters. A missing "Adapter" value becomes the empty
    // name, which selects the highest-index usable adapter.
    const auto adapters = env.adapters ? env.adapters() : std::vector<Adapter>{};
    return adapterText(adapters, profile.getString(kKeyPath, kAdapterValue).value_or(""));
}

// Stores the digest of `password` and marks the store initialised; the initial
// password is never kept in the clear once a digest exists. False without an
// adapter, a salt or a digest.
bool storeDigest(const Environment& env, Profile& profile, std::string_view password) {
    auto salt = validSalt(profile);
    // A valid salt is reused, so rewriting the password changes only the digest.
    if (!salt) salt = newSalt();
    const auto adapter = chosenAdapter(env, profile);
    if (!salt || !adapter) return false;
    const std::string digest = md5Hex(digestInput(password, *adapter, *salt));
    // Nothing is written unless salt, adapter and digest all succeed, so a failure leaves the
    // store unchanged.
    if (digest.empty()) return false;
    profile.setString(kKeyPath, kSaltValue, *salt);
    profile.setString(kKeyPath, kDigestValue, digest);
    profile.setString(kKeyPath, kMarkerValue, kMarkerInitialised);
    profile.removeKey(kKeyPath, kInitialPasswordValue);
    return true;
}

size_t byteLength(const char* text) {
    // Counts bytes up to the first NUL, so a UTF-8 password is measured in bytes; null counts as
    // zero.
    return text ? std::string_view(text).size() : 0;
}

}  // namespace

bool validLength(std::string_view password) {
    return password.size() >= 4 && password.size() <= 12;
}

std::string digestInput(std::string_view p, std::string_view adapter, std::string_view salt) {
    // Even length 6: h = 3, giving p[0..2) + adapter + p[2..4) + salt + p[4..6). Odd length 5: h =
    // 2, giving p[0..3) + p[4..5) + adapter + salt + p[3..4).
    const long h = static_cast<long>(p.size() / 2);
    const size_t half = static_cast<size_t>(h);
    if (p.size() % 2 == 0) {
        return piece(p, 0, 2) + std::string(adapter) + piece(p, 2, h - 1) + std::string(salt) +
               piece(p, half + 1, h - 1);
    }
    return piece(p, 0, 3) + piece(p, half + 2, h - 1) + std::string(adapter) + std::string(salt) +
           piece(p, 3, h - 1);
}

std::string md5Hex(std::string_view input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // MD5 output is 16 bytes. Any other length, or a failed call, gives an empty string, which
    // callers treat as failure.
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
        length != 16)
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    // The raw digest bytes are wiped before returning; only the hex text leaves the function.
    OPENSSL_cleanse(digest, sizeof digest);
    return text;
}

Environment systemEnvironment() {
    // The lambda runs listAdapters again on every call, so each operation sees the adapters
    // present at that moment.
    return Environment{os::suiteFolder() / kStoreFileName, [] { return listAdapters(); }};
}

int isEnablePasswd(const Environment& env) {
    // An absent file passes this check; ensureKey then makes the section inside updateProfile.
    if (storeFileState(env.storeFile) == FileState::Refused) return kStoreError;
    // result stays kStoreError if the section cannot be made or the flag is unreadable.
    int result = kStoreError;
    const int err = common::updateProfile(env.storeFile, [&](Profile& profile) {
        if (!ensureKey(profile)) return;
        const auto flag = enableFlag(profile);
        if (!flag) return;
        // The marker moves on only together with the initial password's digest:
        // switched alone (no adapter yet) it would leave a required login that
        // no password can ever pass.
        if (profile.getString(kKeyPath, kMarkerValue) == kMarkerFresh) {
            const std::string initial = profile.getString(kKeyPath, kInitialPasswordValue)
                                            .value_or(std::string(kDefaultInitialPassword));
            // If storeDigest fails (no adapter yet), the marker stays fresh and the next call
            // tries again; the flag is returned all the same.
            if (validLength(initial)) storeDigest(env, profile, initial);
        }
        result = *flag;
    });
    return err == 0 ? result : kStoreError;
}

int isAdmin(const Environment& env, const char* password) {
    const std::string_view typed(password ? password : "", byteLength(password));
    if (!validLength(typed)) return kLengthError;
    // Reading needs an existing file: Absent also gives kStoreError, and the store is never
    // created here.
    if (storeFileState(env.storeFile) != FileState::Usable) return kStoreError;
    const Profile profile = Profile::load(env.storeFile);
    const auto stored = profile.getString(kKeyPath, kDigestValue);
    const auto salt = validSalt(profile);
    if (!stored || stored->size() > 64 || !salt) return kStoreError;
    const auto adapter = chosenAdapter(env, profile);
    // With no adapter, no digest can be recomputed, so the answer is kNo rather than a store
    // error.
    if (!adapter) return kNo;
    std::string input = digestInput(typed, *adapter, *salt);
    const std::string digest = md5Hex(input);
    // This text holds the password in the clear and is wiped as soon as it has been digested.
    OPENSSL_cleanse(input.data(), input.size());
    if (digest.empty() || digest.size() != stored->size()) return kNo;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    return CRYPTO_memcmp(digest.data(), stored->data(), digest.size()) == 0 ? kYes : kNo;
}

int writePasswd(const Environment& env, const char* password, const char* confirmation) {
    const std::string_view first(password ? password : "", byteLength(password));
    const std::string_view second(confirmation ? confirmation : "", byteLength(confirmation));
    // A length error comes only when both lengths are out of range. If just one is, the two differ
    // and kNo follows, as with "abc" and "abcd".
    if (!validLength(first) && !validLength(second)) return kLengthError;
    if (first != second) return kNo;
    if (storeFileState(env.storeFile) == FileState::Refused) return kStoreError;
    int result = kStoreError;
    const int err = common::updateProfile(env.storeFile, [&](Profile& profile) {
        if (!ensureKey(profile)) return;
        // kNo here means no adapter, salt or digest was available; the earlier digest stays.
        result = storeDigest(env, profile, first) ? kYes : kNo;
    });
    return err == 0 ? result : kStoreError;
}

int enablePasswd(const Environment& env, int flag) {
    // Any nonzero flag is stored and returned as 1.
    flag = flag != 0 ? 1 : 0;
    if (storeFileState(env.storeFile) == FileState::Refused) return kStoreError;
    bool made = false;
    const int err = common::updateProfile(env.storeFile, [&](Profile& profile) {
        if (!ensureKey(profile)) return;
        profile.setInt(kKeyPath, kEnableValue, flag);
        made = true;
    });
    // made stays false when ensureKey could not make the section, which turns a successful update
    // into kStoreError.
    return err == 0 && made ? flag : kStoreError;
}

int isLanCard(const Environment& env) {
    // The "Adapter" choice counts only from a store nobody else could have written.
    Profile profile;
    // For an absent or refused store the profile stays empty, so the highest-index usable adapter
    // decides.
    if (storeFileState(env.storeFile) == FileState::Usable) profile = Profile::load(env.storeFile);
    return chosenAdapter(env, profile) ? kYes : kNo;
}

}  // namespace vtl::passwordstore
