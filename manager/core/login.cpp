/*
 * Binds the four exports of libVtlScr.so into a PasswordStore and turns the store's answers into
 * decisions for the login dialog, the password settings panel and the command gate.
 * ModulePasswordStore defers binding to first use and answers kStoreError while the module is not
 * bound. When a password is needed, checkLogin and applyPasswordSettings reject blank or over-long
 * text before calling the store, so only text of 1 to 12 bytes reaches it.
 */
#include "manager/core/login.h"

#include "manager/core/system_startup.h"
#include "passwordstore/vtl_scr.h"
#include "platform/os/log.h"

namespace vtl::manager {
namespace {

class VtlScrStore final : public PasswordStore {
  public:
    VtlScrStore(VtlScrIsAdminFn isAdmin, VtlScrWritePasswdFn write, VtlScrEnablePasswdFn enable,
                VtlScrIsEnablePasswdFn isEnable)
        : isAdmin_(isAdmin), write_(write), enable_(enable), isEnable_(isEnable) {}
    int isAdmin(const std::string& password) override { return isAdmin_(password.c_str()); }
    int writePasswd(const std::string& password, const std::string& confirmation) override {
        return write_(password.c_str(), confirmation.c_str());
    }
    int enablePasswd(int flag) override { return enable_(flag); }
    int isEnablePasswd() override { return isEnable_(); }

  private:
    VtlScrIsAdminFn isAdmin_;
    VtlScrWritePasswdFn write_;
    VtlScrEnablePasswdFn enable_;
    VtlScrIsEnablePasswdFn isEnable_;
};

}  // namespace

std::unique_ptr<PasswordStore> bindPasswordStore(const ModuleSet& modules) {
    constexpr std::string_view kModule = "libVtlScr.so";
    // Each export is looked up by name; a single null result returns null, so a partly bound store
    // is never built.
    auto isAdmin = reinterpret_cast<VtlScrIsAdminFn>(modules.symbol(kModule, "IsAdmin"));
    auto write = reinterpret_cast<VtlScrWritePasswdFn>(modules.symbol(kModule, "WritePasswd"));
    auto enable = reinterpret_cast<VtlScrEnablePasswdFn>(modules.symbol(kModule, "EnablePasswd"));
    auto isEnable =
        reinterpret_cast<VtlScrIsEnablePasswdFn>(modules.symbol(kModule, "IsEnablePasswd"));
    if (!isAdmin || !write || !enable || !isEnable) {
        return nullptr;
    }
    return std::make_unique<VtlScrStore>(isAdmin, write, enable, isEnable);
}

PasswordStore* ModulePasswordStore::bound() {
    // While store_ is null each call tries again, so a call made before start-up has loaded the
    // module answers kStoreError and a later one binds; once bound, the store is kept.
    if (!store_) store_ = bindPasswordStore(modules_);
    return store_.get();
}

int ModulePasswordStore::isAdmin(const std::string& password) {
    PasswordStore* store = bound();
    return store ? store->isAdmin(password) : kStoreError;
}

int ModulePasswordStore::writePasswd(const std::string& password, const std::string& confirmation) {
    PasswordStore* store = bound();
    return store ? store->writePasswd(password, confirmation) : kStoreError;
}

int ModulePasswordStore::enablePasswd(int flag) {
    PasswordStore* store = bound();
    return store ? store->enablePasswd(flag) : kStoreError;
}

int ModulePasswordStore::isEnablePasswd() {
    PasswordStore* store = bound();
    return store ? store->isEnablePasswd() : kStoreError;
}

LoginStep checkLogin(const std::string& password, PasswordStore& store) {
    using K = LoginStep::Kind;
    if (password.empty()) {
        return {K::Message, texts::kPasswordBlank};
    }
    // size() counts bytes: twelve ASCII letters pass, but six three-byte characters make 18 bytes
    // and are refused.
    if (password.size() > kMaxPasswordBytes) {
        return {K::Message, texts::kPasswordTooLong};
    }
    // Any answer other than the three listed, kStoreError included, ends in Retry with nothing
    // shown.
    switch (store.isAdmin(password)) {
        case PasswordStore::kYes:
            return {K::Accept, std::nullopt};
        case PasswordStore::kNo:
            return {K::Message, texts::kInvalidPassword};
        case PasswordStore::kLengthError:
            return {K::Message, texts::kPasswordLength};
        default:
            // Nothing typed goes into the line.
            os::logLine(os::LogLevel::Error, "Vantrel",
                        "login: the password store could not be read");
            return {K::Retry, std::nullopt};
    }
}

PasswordPanelStep applyPasswordSettings(bool required, const std::string& password,
                                        const std::string& confirmation, PasswordStore& store) {
    using K = PasswordPanelStep::Kind;
    using F = PasswordPanelStep::Focus;
    // With no password required, only enablePasswd(0) is called and the typed texts are not
    // checked.
    if (!required) {
        if (store.enablePasswd(0) == PasswordStore::kStoreError) {
            return {K::Stay, texts::kSystemError, F::None};
        }
        return {K::Close, std::nullopt, F::None};
    }
    if (password.empty()) {
        return {K::Stay, texts::kPasswordBlank, F::Password};
    }
    if (password.size() > kMaxPasswordBytes) {
        return {K::Stay, texts::kPasswordTooLong, F::Password};
    }
    // The password checks come first, so with both boxes blank the password message and focus win.
    if (confirmation.empty()) {
        return {K::Stay, texts::kConfirmBlank, F::Confirmation};
    }
    if (password != confirmation) {
        return {K::Stay, texts::kPasswordMismatch, F::Password};
    }
    switch (store.writePasswd(password, confirmation)) {
        case PasswordStore::kYes:
            break;
        case PasswordStore::kNo:
            return {K::Stay, texts::kPasswordDenied, F::Password};
        case PasswordStore::kLengthError:
            return {K::Stay, texts::kPasswordLength, F::Password};
        default:
            os::logLine(os::LogLevel::Error, "Vantrel",
                        "password settings: the password store could not be written");
            // A failed write stays on the panel with no message and without calling enablePasswd.
            return {K::Stay, std::nullopt, F::Password};
    }
    // Requiring a login is switched on only after the write answered kYes.
    if (store.enablePasswd(1) == PasswordStore::kStoreError) {
        return {K::Stay, texts::kSystemError, F::None};
    }
    return {K::Close, std::nullopt, F::None};
}

bool LoginCommandGate::allow(GatedCommand) {
    // The command itself is not looked at: every gated command follows the same rule.
    switch (hooks_.isEnablePasswd()) {
        case PasswordStore::kYes:
            return hooks_.login();
        case PasswordStore::kStoreError:
            hooks_.showMessage(texts_.format(texts::kSystemError, {kProgramName}));
            return false;
        // kNo, and any answer other than kYes and kStoreError, lets the command go on without a
        // login.
        default:
            return true;
    }
}

}  // namespace vtl::manager
