#pragma once
// The logic behind the five exports of VtlScr, with the store file and the
// adapter list passed in so tests can choose both.
//
// The store is one section of the profile file "VantrelStore.ini" in the
// user's suite folder (the stand-in for the machine-wide settings key):
//   "0000"             digest of the password, 32 lowercase hexadecimal digits
//   "0001"             1 = a login is required at start-up, 0 = not
//   "@"                installation marker: initial password not yet stored / stored
//   "Salt"             52 random characters made with the store
//   "InitialPassword"  the initial password (default "tulip"); removed once its
//                      digest is stored
//   "Adapter"          optional: the interface whose address the digest uses

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "passwordstore/adapter.h"

namespace vtl::passwordstore {

inline constexpr int kNo = 0;
inline constexpr int kYes = 1;
inline constexpr int kLengthError = 11;
inline constexpr int kStoreError = 12;

inline constexpr std::string_view kStoreFileName = "VantrelStore.ini";
inline constexpr std::string_view kKeyPath =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{0D1B5A00-0000-4000-8000-00000000002B}";
inline constexpr std::string_view kDigestValue = "0000";
inline constexpr std::string_view kEnableValue = "0001";
inline constexpr std::string_view kMarkerValue = "@";
inline constexpr std::string_view kSaltValue = "Salt";
inline constexpr std::string_view kInitialPasswordValue = "InitialPassword";
inline constexpr std::string_view kAdapterValue = "Adapter";
inline constexpr std::string_view kDefaultInitialPassword = "tulip";
// Installation markers: the initial password is not stored yet / the store is
// initialised.
inline constexpr std::string_view kMarkerFresh = "5d1c0f3a9e6b47c28a0e93b1f4d7c265";
inline constexpr std::string_view kMarkerInitialised = "a83e5b07c14d4f9e9b2d6c0f7e1a3b58";
inline constexpr size_t kSaltLength = 52;

// Passwords have 4...12 bytes of UTF-8 text.
bool validLength(std::string_view password);

// The text that is digested: pieces of the password around the adapter text
// and the salt, every byte of the password exactly once.
std::string digestInput(std::string_view password, std::string_view adapter, std::string_view salt);
// MD5 of `input` as 32 lowercase hexadecimal digits; empty if the digest fails.
std::string md5Hex(std::string_view input);

struct Environment {
    std::filesystem::path storeFile;
    std::function<std::vector<Adapter>()> adapters;
};
// The store in the suite folder and the machine's real adapters.
Environment systemEnvironment();

int isAdmin(const Environment& env, const char* password);
int writePasswd(const Environment& env, const char* password, const char* confirmation);
int enablePasswd(const Environment& env, int flag);
int isEnablePasswd(const Environment& env);
int isLanCard(const Environment& env);

}  // namespace vtl::passwordstore
