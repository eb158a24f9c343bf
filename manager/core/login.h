#pragma once
// The administrator login: what the login dialog and the password settings
// panel decide for each answer of the password store, and the command gate
// that asks for a login before the guarded actions. No Qt here; the dialogs
// only show what these decide.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "manager/core/startup.h"
#include "manager/core/texts.h"

namespace vtl::manager {

class ModuleSet;

namespace texts {
inline constexpr Text kEnablePassword{93, "Enable password"};
inline constexpr Text kPasswordLabel{94, "Password"};
inline constexpr Text kConfirmLabel{95, "Confirm"};
inline constexpr Text kPasswordBlank{109, "Input Password In Blank"};
inline constexpr Text kConfirmBlank{109, "Input Confirm-password In Blank"};
inline constexpr Text kPasswordTooLong{110, "Max. Password Length is 12"};
inline constexpr Text kInvalidPassword{
    111,
    "Invalid Password \r\nIs the \"Caps Lock\" light on keyboard on? \r\nrefer to Manual, try "
    "again!!"};
inline constexpr Text kPasswordLength{112, "Your Password must be 4 ~ 12 characters, try again!!"};
inline constexpr Text kPasswordMismatch{119, "Your Password does not match."};
inline constexpr Text kPasswordDenied{121, "Confirmed Password denied, try again!!"};
inline constexpr Text kRunPlayback{31, "Run Playback"};
}  // namespace texts

// The password store's five answers (1, 0, 11, 12) as the manager uses them.
class PasswordStore {
  public:
    static constexpr int kYes = 1;
    static constexpr int kNo = 0;
    static constexpr int kLengthError = 11;
    static constexpr int kStoreError = 12;
    virtual ~PasswordStore() = default;
    virtual int isAdmin(const std::string& password) = 0;
    virtual int writePasswd(const std::string& password, const std::string& confirmation) = 0;
    virtual int enablePasswd(int flag) = 0;
    virtual int isEnablePasswd() = 0;
};

// The store bound to the exports of the loaded libVtlScr.so; nothing when
// the module set lacks it or one of the exports.
std::unique_ptr<PasswordStore> bindPasswordStore(const ModuleSet& modules);

// The store bound at its first use, once the start-up sequence has loaded
// the modules; while libVtlScr.so is missing every call answers kStoreError.
class ModulePasswordStore final : public PasswordStore {
  public:
    explicit ModulePasswordStore(const ModuleSet& modules) : modules_(modules) {}
    int isAdmin(const std::string& password) override;
    int writePasswd(const std::string& password, const std::string& confirmation) override;
    int enablePasswd(int flag) override;
    int isEnablePasswd() override;

  private:
    PasswordStore* bound();
    const ModuleSet& modules_;
    std::unique_ptr<PasswordStore> store_;
};

// The longest password the store accepts, in bytes of UTF-8 text.
inline constexpr size_t kMaxPasswordBytes = 12;
// What the password box keeps of the typed text.
inline constexpr int kPasswordBoxLimit = 63;

// One press of OK in the login dialog.
struct LoginStep {
    enum class Kind {
        Accept,   // the password is right: close with OK
        Message,  // show `message`, then empty and focus the box
        Retry     // the store failed: nothing shown, empty and focus the box
    };
    Kind kind = Kind::Retry;
    std::optional<Text> message;
};
LoginStep checkLogin(const std::string& password, PasswordStore& store);

// One press of OK in the password settings panel.
struct PasswordPanelStep {
    enum class Kind { Close, Stay };
    enum class Focus { None, Password, Confirmation };
    Kind kind = Kind::Stay;
    std::optional<Text> message;  // shown first, when set
    Focus focus = Focus::None;
};
PasswordPanelStep applyPasswordSettings(bool required, const std::string& password,
                                        const std::string& confirmation, PasswordStore& store);

// The actions that pass the command gate before they act.
enum class GatedCommand { CloseWindow, RunPlayback, SystemSettings, ShowNodeTree };

class CommandGate {
  public:
    virtual ~CommandGate() = default;
    // True: the action goes on; false: it is not taken.
    virtual bool allow(GatedCommand command) = 0;
};

// The command gate of the administrator login: while a login is required the
// login dialog decides; a store error shows the system-error text and refuses,
// so a broken store never opens the guarded actions.
class LoginCommandGate final : public CommandGate {
  public:
    LoginCommandGate(LoginStartupGate::Hooks& hooks, const TextLookup& texts)
        : hooks_(hooks), texts_(texts) {}
    bool allow(GatedCommand command) override;

  private:
    LoginStartupGate::Hooks& hooks_;
    const TextLookup& texts_;
};

}  // namespace vtl::manager
