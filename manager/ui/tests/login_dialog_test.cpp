// The login dialog, the password panel and the about box offscreen, driven
// through real key and mouse input, with a store that records its calls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "manager/ui/about_box.h"
#include "manager/ui/login_dialog.h"

namespace vtl::manager::ui {
namespace {

namespace fs = std::filesystem;

// Records every call as text and answers with the preset values. enablePasswd leaves the
// requirement flag unchanged when set to answer 12; otherwise it stores and returns the flag,
// which isEnablePasswd then reports.
struct FakeStore final : PasswordStore {
    int adminAnswer = 1;
    int writeAnswer = 1;
    int enableAnswer = 1;
    int required = 0;
    std::vector<std::string> calls;
    int isAdmin(const std::string& password) override {
        calls.push_back("IsAdmin " + password);
        return adminAnswer;
    }
    int writePasswd(const std::string& password, const std::string&) override {
        calls.push_back("WritePasswd " + password);
        return writeAnswer;
    }
    int enablePasswd(int flag) override {
        calls.push_back("EnablePasswd " + std::to_string(flag));
        return enableAnswer == 12 ? 12 : (required = flag);
    }
    int isEnablePasswd() override { return required; }
};

struct Shown {
    QString caption;
    QString text;
};

class DialogTest : public ::testing::Test {
  protected:
    ShowMessage recorder() {
        // Collects the caption and text of each message instead of showing a box, so tests can
        // check what would have appeared.
        return [this](QWidget*, const QString& caption, const QString& text) {
            shown.push_back({caption, text});
        };
    }
    int argc = 1;
    // Seventeen letters plus the terminating zero; argv ends with a null pointer as main's would.
    char name[18] = "login_dialog_test";
    char* argv[2] = {name, nullptr};
    // Declared before the store and texts, so the application exists before the dialogs that each
    // test builds.
    QApplication app{argc, argv};
    FakeStore store;
    TextLookup texts;
    std::vector<Shown> shown;
};

TEST_F(DialogTest, LoginDialogResultTable) {
    struct Case {
        QString typed;
        int answer;
        QString message;  // empty: none
        bool asksStore;
        bool closes;
    };
    // Empty and over-twelve-character input are refused before the store is asked. Answer 12 shows
    // nothing yet keeps the dialog open, and only answer 1 accepts.
    const Case cases[] = {
        {"", 1, "Input Password In Blank", false, false},
        {"1234567890123", 1, "Max. Password Length is 12", false, false},
        {"abcd", 0,
         "Invalid Password \r\nIs the \"Caps Lock\" light on keyboard on? \r\nrefer to Manual, try "
         "again!!",
         true, false},
        {"abcd", 11, "Your Password must be 4 ~ 12 characters, try again!!", true, false},
        {"abcd", 12, "", true, false},
        {"abcd", 1, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " " + std::to_string(c.answer));
        store.adminAnswer = c.answer;
        store.calls.clear();
        shown.clear();
        // A fresh dialog per case, so a closed or cleared box never carries into the next row.
        LoginDialog dialog(store, texts, nullptr, recorder());
        EXPECT_EQ(dialog.windowTitle(), "Vantrel");
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClicks(dialog.passwordBox(), c.typed);
        // Return submits the typed password as a real key press would.
        QTest::keyClick(dialog.passwordBox(), Qt::Key_Return);
        EXPECT_EQ(!store.calls.empty(), c.asksStore);
        if (c.asksStore) {
            EXPECT_EQ(store.calls, std::vector<std::string>{"IsAdmin abcd"});
        }
        // At most one message per attempt, with the program name as its caption.
        ASSERT_EQ(shown.size(), c.message.isEmpty() ? 0u : 1u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(shown[0].caption, "Vantrel");
            EXPECT_EQ(shown[0].text, c.message);
        }
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.closes);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        if (!c.closes) {
            // A refused attempt empties the box and gives it focus for the next try.
            EXPECT_TRUE(dialog.passwordBox()->text().isEmpty());
            EXPECT_TRUE(dialog.passwordBox()->hasFocus());
        }
    }
}

TEST_F(DialogTest, LoginBoxKeepsAtMost63Characters) {
    LoginDialog dialog(store, texts, nullptr, recorder());
    // The box accepts up to 63 characters even though the dialog refuses more than 12, so longer
    // input reaches the length message.
    EXPECT_EQ(dialog.passwordBox()->maxLength(), 63);
    EXPECT_EQ(dialog.passwordBox()->echoMode(), QLineEdit::Password);
}

TEST_F(DialogTest, PasswordPanelResultTable) {
    struct Case {
        QString password, confirmation;
        int writeAnswer;
        QString message;
        int focus;  // 0 none, 1 password, 2 confirmation
        bool closes;
    };
    // The checks run in order: empty password, length over 12, empty confirmation, mismatch, then
    // the store's WritePasswd answer. Focus lands on the confirmation box only when it is empty.
    const Case cases[] = {
        {"", "abcd", 1, "Input Password In Blank", 1, false},
        {"1234567890123", "1234567890123", 1, "Max. Password Length is 12", 1, false},
        {"abcd", "", 1, "Input Confirm-password In Blank", 2, false},
        {"abcd", "abce", 1, "Your Password does not match.", 1, false},
        {"abcd", "abcd", 0, "Confirmed Password denied, try again!!", 1, false},
        {"abc", "abc", 11, "Your Password must be 4 ~ 12 characters, try again!!", 1, false},
        {"abcd", "abcd", 12, "", 1, false},
        {"abcd", "abcd", 1, "", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + "/" + c.confirmation.toStdString());
        // The requirement starts off each time, so the panel opens unticked with its boxes
        // disabled.
        store.required = 0;
        store.writeAnswer = c.writeAnswer;
        shown.clear();
        PasswordPanel panel(store, texts, nullptr, recorder());
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        EXPECT_FALSE(panel.passwordBox()->isEnabled());
        // Clicks near the left edge at half height to tick the box as the mouse would, which must
        // enable the password boxes.
        QTest::mouseClick(panel.requiredBox(), Qt::LeftButton, {},
                          QPoint(4, panel.requiredBox()->height() / 2));
        ASSERT_TRUE(panel.requiredBox()->isChecked());
        ASSERT_TRUE(panel.passwordBox()->isEnabled());
        QTest::keyClicks(panel.passwordBox(), c.password);
        QTest::keyClicks(panel.confirmationBox(), c.confirmation);
        // Focus is put on the confirmation box so the expected focus shows where apply moved it.
        panel.confirmationBox()->setFocus();
        EXPECT_EQ(panel.apply(), c.closes);
        ASSERT_EQ(shown.size(), c.message.isEmpty() ? 0u : 1u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(shown[0].caption, "Vantrel");
            EXPECT_EQ(shown[0].text, c.message);
        }
        if (c.focus == 1) {
            EXPECT_TRUE(panel.passwordBox()->hasFocus());
        } else if (c.focus == 2) {
            EXPECT_TRUE(panel.confirmationBox()->hasFocus());
        }
        // Only the successful row leaves the requirement turned on.
        EXPECT_EQ(store.required, c.closes ? 1 : 0);
    }
}

TEST_F(DialogTest, PasswordPanelUntickedTurnsTheRequirementOffOrSaysTheStoreFailed) {
    store.required = 1;
    PasswordPanel panel(store, texts, nullptr, recorder());
    // A stored requirement opens the panel ticked, and unticking disables the boxes.
    EXPECT_TRUE(panel.requiredBox()->isChecked());
    panel.requiredBox()->setChecked(false);
    EXPECT_FALSE(panel.confirmationBox()->isEnabled());

    store.enableAnswer = 12;
    // Answer 12 from EnablePasswd is shown as a system error and leaves the requirement on.
    EXPECT_FALSE(panel.apply());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Vantrel");
    EXPECT_EQ(shown[0].text, "Vantrel System-Error, You refer to the manual!!!\n");
    EXPECT_EQ(store.required, 1);

    store.enableAnswer = 1;
    // With a normal answer the same apply succeeds and turns the requirement off.
    EXPECT_TRUE(panel.apply());
    EXPECT_EQ(store.required, 0);
}

TEST_F(DialogTest, AboutBoxShowsTheRecordReadFromTheFileAndMissingFiles) {
    // Both folders come from the environment; the scratch folder is recreated empty and holds only
    // the two copied libraries.
    fs::path folder = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "about";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path bin = std::getenv("VANTREL_BIN_DIR");
    fs::copy_file(bin / "libLUMOM.so", folder / "libLUMOM.so");
    fs::copy_file(bin / "libOrvNetLib.so", folder / "libOrvNetLib.so");

    AboutBox box(folder, nullptr, recorder());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The first tab's module is not in this folder.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].text, "This File isn't installed!!");

    QTabWidget* tabs = box.tabs();
    // There are eleven module tabs. Tab 7 is the camera discovery library, whose table lists eight
    // specification rows with the description first, the file name second and the full path last.
    ASSERT_EQ(tabs->count(), 11);
    EXPECT_EQ(tabs->tabText(7), "libLUMOM.so");
    tabs->setCurrentIndex(7);
    auto* table = qobject_cast<QTableWidget*>(tabs->currentWidget());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Specification Name");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Description");
    ASSERT_EQ(table->rowCount(), 8);
    EXPECT_EQ(table->item(0, 1)->text(), "Vantrel camera discovery library");
    EXPECT_EQ(table->item(1, 1)->text(), "libLUMOM.so");
    EXPECT_EQ(table->item(7, 1)->text().toStdString(), (folder / "libLUMOM.so").string());
    // The picture is kept in the scratch folder for a look by eye.
    QImage picture = tabs->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    picture.save(QString::fromStdString((folder / "about-lumom.png").string()));

    // A module removed while the box is open is reported when its tab is chosen.
    fs::remove(folder / "libOrvNetLib.so");
    shown.clear();
    // Choosing the tab reads the file again, so the removal made above is reported at once.
    tabs->setCurrentIndex(8);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "This File isn't installed!!");

    // Tab 9's library was never copied here, yet its table still gives the description in row 0.
    tabs->setCurrentIndex(9);
    table = qobject_cast<QTableWidget*>(tabs->currentWidget());
    EXPECT_EQ(table->item(0, 1)->text(), "FFmpeg codec library");
}

}  // namespace
}  // namespace vtl::manager::ui
