/*
 * Keeps one secret key on disk and uses it to encrypt values with AES-256-GCM. open reads the key
 * file, creates it when it is missing and creation is allowed, records the outcome as a KeyState,
 * and wipes the key unless the state is Ready. protect writes the magic, then a random nonce, the
 * ciphertext and the tag; unprotect checks the magic and the length, then decrypts and verifies
 * the tag. Moves copy the key and wipe the source, and the destructor wipes the key.
 */
#include "platform/os/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/suite_folder.h"
#include "platform/os/unique_fd.h"

namespace vtl::os {
namespace fs = std::filesystem;
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A file ending before `size` bytes, for example one shortened after fstat, makes this return
// false.
bool readExactly(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeExactly(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

DataProtection::KeyState readKey(const fs::path& keyFile,
                                 std::array<uint8_t, DataProtection::kKeyBytes>& key) {
    // With O_NOFOLLOW, a symlink at the key's name fails with ELOOP and is reported as Unsafe.
    // O_NONBLOCK keeps a FIFO at that path from blocking the open; fstat then rejects it as not a
    // regular file.
    UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return DataProtection::KeyState::Missing;
        return errno == ELOOP ? DataProtection::KeyState::Unsafe : DataProtection::KeyState::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return DataProtection::KeyState::Failed;
    // Unsafe unless the key is a regular file, owned by the effective user, with no group or other
    // permission bits, and exactly kKeyBytes long; mode 0640 gives 0640 & 077 = 040, so it is
    // Unsafe.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(key.size()))
        return DataProtection::KeyState::Unsafe;
    return readExactly(fd.get(), key.data(), key.size()) ? DataProtection::KeyState::Ready
                                                         : DataProtection::KeyState::Failed;
}

// The key is written completely to a private file first and then linked to
// its name, which fails when a key file appeared meanwhile: no reader ever
// sees half a key and no existing key is replaced.
DataProtection::KeyState createKey(const fs::path& keyFile,
                                   std::array<uint8_t, DataProtection::kKeyBytes>& key) {
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return DataProtection::KeyState::Failed;
    std::array<uint8_t, 8> tag{};
    if (RAND_bytes(tag.data(), static_cast<int>(tag.size())) != 1)
        return DataProtection::KeyState::Failed;
    // 8 random bytes become 16 hex digits after ".new-", so processes creating a key at once use
    // distinct temporary names; O_EXCL refuses a name that already exists.
    std::string suffix = ".new-";
    for (uint8_t byte : tag)
        suffix += "0123456789abcdef"[byte >> 4], suffix += "0123456789abcdef"[byte & 15];
    fs::path temp = keyFile;
    temp += suffix;
    bool written = false;
    {
        UniqueFd fd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return DataProtection::KeyState::Failed;
        written = writeExactly(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
    }
    // link fails with EEXIST when a key file already exists. errno is saved before unlink can
    // change it, and it is read only when the write succeeded.
    const bool linked = written && ::link(temp.c_str(), keyFile.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked) return DataProtection::KeyState::Ready;
    // Another process linked its key first; that key is read instead, so both processes end up
    // using the same one.
    if (written && linkError == EEXIST) return readKey(keyFile, key);
    return DataProtection::KeyState::Failed;
}

}  // namespace

fs::path DataProtection::defaultKeyFile() {
    return suiteFolder() / "Vantrel.key";
}

DataProtection DataProtection::open(const fs::path& keyFile, Creation creation) {
    DataProtection protection;
    protection.state_ = readKey(keyFile, protection.key_);
    if (protection.state_ == KeyState::Missing && creation == Creation::CreateWhenMissing)
        protection.state_ = createKey(keyFile, protection.key_);
    // Only a Ready key is kept; every other outcome leaves the key zeroed.
    if (protection.state_ != KeyState::Ready) OPENSSL_cleanse(protection.key_.data(), kKeyBytes);
    return protection;
}

DataProtection::DataProtection(DataProtection&& other) noexcept
    : state_(other.state_), key_(other.key_) {
    other.clear();
}

DataProtection& DataProtection::operator=(DataProtection&& other) noexcept {
    if (this != &other) {
        state_ = other.state_;
        key_ = other.key_;
        other.clear();
    }
    return *this;
}

DataProtection::~DataProtection() {
    clear();
}

void DataProtection::clear() {
    OPENSSL_cleanse(key_.data(), key_.size());
    state_ = KeyState::Missing;
}

bool DataProtection::looksProtected(std::span<const uint8_t> value) {
    // Checks only the length and the magic prefix; whether the value really decrypts is decided by
    // unprotect.
    return value.size() >= kOverhead && std::equal(kMagic.begin(), kMagic.end(), value.begin());
}

std::optional<std::vector<uint8_t>> DataProtection::protect(std::span<const uint8_t> clear) const {
    if (!ready()) return std::nullopt;
    // The output is the magic, the nonce, the ciphertext (the same length as `clear`) and the tag,
    // so its size is kOverhead + clear.size().
    std::vector<uint8_t> out(kOverhead + clear.size());
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    uint8_t* nonce = out.data() + kMagic.size();
    uint8_t* cipher = nonce + kNonceBytes;
    uint8_t* tag = cipher + clear.size();
    // A fresh nonce for each call makes equal inputs protect to different outputs.
    if (RAND_bytes(nonce, kNonceBytes) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &length, clear.data(),
                          static_cast<int>(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> DataProtection::unprotect(
    std::span<const uint8_t> value) const {
    if (!ready() || !looksProtected(value)) return std::nullopt;
    const uint8_t* nonce = value.data() + kMagic.size();
    const uint8_t* cipher = nonce + kNonceBytes;
    // The ciphertext is whatever lies between the nonce and the trailing tag; a value of exactly
    // kOverhead bytes decrypts to an empty vector.
    const size_t cipherBytes = value.size() - kOverhead;
    std::array<uint8_t, kTagBytes> tag{};
    std::copy_n(cipher + cipherBytes, kTagBytes, tag.begin());
    std::vector<uint8_t> clear(cipherBytes);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), clear.data(), &length, cipher,
                          static_cast<int>(cipherBytes)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), clear.data() + length, &length) == 1;
    if (!ok) {
        // Bytes already decrypted are wiped before the failure is reported.
        OPENSSL_cleanse(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

}  // namespace vtl::os
