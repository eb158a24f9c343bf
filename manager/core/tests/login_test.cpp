// What the login dialog, the password panel and the command gate decide for
// each answer of the password store, against a store that records its calls.

#include "manager/core/login.h"

#include <gtest/gtest.h>

#include <vector>

#include "manager/core/system_startup.h"

namespace vtl::manager {
namespace {

// Each method logs its call. enablePasswd echoes the flag it was given, unless enableAnswer is 12,
// in which case it returns 12.
struct FakeStore final : PasswordStore {
    int adminAnswer = 1;
    int writeAnswer = 1;
    int enableAnswer = 1;
    int isEnableAnswer = 0;
    std::vector<std::string> calls;
    int isAdmin(const std::string&) override {
        calls.push_back("IsAdmin");
        return adminAnswer;
    }
    int writePasswd(const std::string&, const std::string&) override {
        calls.push_back("WritePasswd");
        return writeAnswer;
    }
    int enablePasswd(int flag) override {
        calls.push_back("EnablePasswd " + std::to_string(flag));
        return enableAnswer == 12 ? 12 : flag;
    }
    int isEnablePasswd() override {
        calls.push_back("IsEnablePasswd");
        return isEnableAnswer;
    }
};

TEST(CheckLogin, EachStoreAnswerAndTheLocalChecks) {
    using K = LoginStep::Kind;
    struct Case {
        std::string password;
        int answer;
        K kind;
        int text;  // 0: none
        bool asksStore;
    };
    // Empty and overlong passwords are rejected locally with texts 109 and 110 before the store is
    // asked. Store answers 0 and 11 become texts 111 and 112, 12 means Retry, and 1 accepts. The
    // limit is counted in bytes: twelve ASCII characters pass, but two two-byte letters plus ten
    // digits make fourteen bytes and fail.
    const Case cases[] = {
        {"", 1, K::Message, 109, false},
        {"1234567890123", 1, K::Message, 110, false},
        {"abcd", 0, K::Message, 111, true},
        {"abcd", 11, K::Message, 112, true},
        {"abcd", 12, K::Retry, 0, true},
        {"abcd", 1, K::Accept, 0, true},
        {"123456789012", 1, K::Accept, 0, true},
        // Twelve characters, but fourteen bytes of UTF-8: too long for the store.
        {"\xc3\xa4\xc3\xa4"
         "0123456789",
         1, K::Message, 110, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " / " + std::to_string(c.answer));
        FakeStore store;
        store.adminAnswer = c.answer;
        ::testing::internal::CaptureStderr();
        LoginStep step = checkLogin(c.password, store);
        std::string err = ::testing::internal::GetCapturedStderr();
        // A store error is a line on stderr, never with what was typed.
        EXPECT_EQ(err.empty(), c.kind != K::Retry) << err;
        if (!c.password.empty()) {
            EXPECT_EQ(err.find(c.password), std::string::npos);
        }
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.message ? step.message->number : 0, c.text);
        // The store is asked only when the local length checks pass.
        EXPECT_EQ(!store.calls.empty(), c.asksStore);
    }
}

TEST(ApplyPasswordSettings, TheResultTableInOrder) {
    using K = PasswordPanelStep::Kind;
    using F = PasswordPanelStep::Focus;
    struct Case {
        bool required;
        std::string password, confirmation;
        int writeAnswer, enableAnswer;
        K kind;
        int text;
        F focus;
        std::vector<std::string> calls;
    };
    // With the requirement off, only EnablePasswd 0 is called. With it on, the local checks come
    // first: blank or overlong password (focus Password), blank confirmation (focus Confirmation),
    // mismatch 119. Then WritePasswd answers 0, 11 and 12 keep the panel open, with 121, 112 or no
    // text. Only a successful write is followed by EnablePasswd 1.
    const Case cases[] = {
        {false, "", "", 1, 1, K::Close, 0, F::None, {"EnablePasswd 0"}},
        {false, "", "", 1, 12, K::Stay, 122, F::None, {"EnablePasswd 0"}},
        {true, "", "abcd", 1, 1, K::Stay, 109, F::Password, {}},
        {true, "1234567890123", "1234567890123", 1, 1, K::Stay, 110, F::Password, {}},
        {true, "abcd", "", 1, 1, K::Stay, 109, F::Confirmation, {}},
        {true, "abcd", "abce", 1, 1, K::Stay, 119, F::Password, {}},
        {true, "abcd", "abcd", 0, 1, K::Stay, 121, F::Password, {"WritePasswd"}},
        {true, "abc", "abc", 11, 1, K::Stay, 112, F::Password, {"WritePasswd"}},
        {true, "abcd", "abcd", 12, 1, K::Stay, 0, F::Password, {"WritePasswd"}},
        {true, "abcd", "abcd", 1, 1, K::Close, 0, F::None, {"WritePasswd", "EnablePasswd 1"}},
        // The store fails to switch the requirement on: said so, and the panel stays.
        {true, "abcd", "abcd", 1, 12, K::Stay, 122, F::None, {"WritePasswd", "EnablePasswd 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + "/" + c.confirmation + " " + std::to_string(c.writeAnswer));
        FakeStore store;
        store.writeAnswer = c.writeAnswer;
        store.enableAnswer = c.enableAnswer;
        auto step = applyPasswordSettings(c.required, c.password, c.confirmation, store);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.message ? step.message->number : 0, c.text);
        EXPECT_EQ(step.focus, c.focus);
        EXPECT_EQ(store.calls, c.calls);
    }
    // The empty confirmation has its own built-in text under the same number.
    FakeStore store;
    // Looked up on a store whose answers are never reached, since the blank confirmation is caught
    // before any store call.
    EXPECT_EQ(applyPasswordSettings(true, "abcd", "", store).message->builtin,
              "Input Confirm-password In Blank");
}

// Hooks for the gate: answer plays the store's isEnablePasswd reply, login counts attempts, and
// messages collects shown texts.
struct FakeHooks final : LoginStartupGate::Hooks {
    int answer = 0;
    bool loginResult = true;
    int logins = 0;
    std::vector<std::string> messages;
    int isEnablePasswd() override { return answer; }
    bool login() override {
        ++logins;
        return loginResult;
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

TEST(LoginCommandGate, AsksOnlyWhileRequiredAndFailsClosed) {
    struct Case {
        int answer;
        bool loginResult;
        bool allowed;
        int logins;
        bool message;
    };
    // Every gated command behaves the same way. Answer 0 allows without a login, 1 lets the
    // login's result decide, and the store error 12 refuses without a login and shows the
    // system-error message.
    const Case cases[] = {
        {0, false, true, 0, false},   // no login required
        {1, true, true, 1, false},    // logged in
        {1, false, false, 1, false},  // Cancel
        {12, true, false, 0, true},   // store error: refused
    };
    TextLookup texts;
    for (const Case& c : cases) {
        for (auto command : {GatedCommand::CloseWindow, GatedCommand::RunPlayback,
                             GatedCommand::SystemSettings, GatedCommand::ShowNodeTree}) {
            FakeHooks hooks;
            hooks.answer = c.answer;
            hooks.loginResult = c.loginResult;
            LoginCommandGate gate(hooks, texts);
            EXPECT_EQ(gate.allow(command), c.allowed) << c.answer;
            EXPECT_EQ(hooks.logins, c.logins);
            ASSERT_EQ(hooks.messages.size(), c.message ? 1u : 0u);
            if (c.message) {
                EXPECT_EQ(hooks.messages[0], "Vantrel System-Error, You refer to the manual!!!\n");
            }
        }
    }
}

}  // namespace
}  // namespace vtl::manager

namespace vtl::manager {
namespace {

// Without libVtlScr.so loaded the store cannot say whether a login is
// needed, so every answer is the store error and the gates fail closed.
TEST(ModulePasswordStore, WithoutTheModuleEveryAnswerIsTheStoreError) {
    // An empty set: no module is loaded, so the store finds no exports to call.
    ModuleSet none;
    ModulePasswordStore store(none);
    EXPECT_EQ(store.isEnablePasswd(), PasswordStore::kStoreError);
    EXPECT_EQ(store.isAdmin("secret"), PasswordStore::kStoreError);
    EXPECT_EQ(store.writePasswd("secret", "secret"), PasswordStore::kStoreError);
    EXPECT_EQ(store.enablePasswd(1), PasswordStore::kStoreError);
}

}  // namespace
}  // namespace vtl::manager
