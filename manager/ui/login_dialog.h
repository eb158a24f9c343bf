#pragma once
// The login dialog, the Qt side of the login gates, and the password
// settings panel that the system settings dialog hosts as a page.

#include <QDialog>
#include <QWidget>

#include "manager/core/login.h"
#include "manager/ui/message_box.h"

class QCheckBox;
class QLineEdit;

namespace vtl::manager::ui {

class LoginDialog : public QDialog {
    Q_OBJECT
  public:
    LoginDialog(PasswordStore& store, const TextLookup& texts, QWidget* parent = nullptr,
                ShowMessage showMessage = showModalMessage);

    QLineEdit* passwordBox() const { return password_; }

  public slots:
    void accept() override;

  private:
    PasswordStore& store_;
    const TextLookup& texts_;
    ShowMessage showMessage_;
    QLineEdit* password_;
};

// The hooks both login gates call: the store, the login dialog over
// `parent` and the boxes. Install with LoginStartupGate at start-up and
// LoginCommandGate on the main window.
class LoginHooks final : public LoginStartupGate::Hooks {
  public:
    LoginHooks(PasswordStore& store, const TextLookup& texts, QWidget* parent = nullptr)
        : store_(store), texts_(texts), parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    int isEnablePasswd() override { return store_.isEnablePasswd(); }
    bool login() override;
    void showMessage(const std::string& text) override;

  private:
    PasswordStore& store_;
    const TextLookup& texts_;
    QWidget* parent_;
};

// The "password" page of the system settings. The hosting dialog calls
// apply() on OK and closes only when it answers true.
class PasswordPanel : public QWidget {
    Q_OBJECT
  public:
    PasswordPanel(PasswordStore& store, const TextLookup& texts, QWidget* parent = nullptr,
                  ShowMessage showMessage = showModalMessage);

    bool apply();

    QCheckBox* requiredBox() const { return required_; }
    QLineEdit* passwordBox() const { return password_; }
    QLineEdit* confirmationBox() const { return confirmation_; }

  private:
    void updateEnabled();

    PasswordStore& store_;
    const TextLookup& texts_;
    ShowMessage showMessage_;
    QCheckBox* required_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
};

}  // namespace vtl::manager::ui
