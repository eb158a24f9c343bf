/*
 * Qt front ends for the password logic. LoginDialog hands the typed text to checkLogin and closes
 * only on an Accept step; otherwise it shows any message and clears the field for another try.
 * PasswordPanel hands its checkbox and both fields to applyPasswordSettings, shows any message,
 * moves focus where the step says, and tells its caller whether to close. LoginHooks wraps the
 * dialog as a yes/no login and shows raw text in a critical box. Messages go through an injected
 * ShowMessage, with texts resolved by TextLookup.
 */
#include "manager/ui/login_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace vtl::manager::ui {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Every password field is masked and limited to kPasswordBoxLimit characters.
QLineEdit* passwordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kPasswordBoxLimit);
    return edit;
}

// The store counts and digests the UTF-8 bytes of the typed text.
std::string take(QLineEdit* edit) {
    return edit->text().toStdString();
}

// The system-error text is matched by its number and formatted with the program name as its
// argument. Any other text is looked up as it stands.
QString messageText(const TextLookup& texts, const Text& text) {
    if (text.number == texts::kSystemError.number) {
        return qt(texts.format(text, {kProgramName}));
    }
    return qt(texts.text(text));
}

}  // namespace

LoginDialog::LoginDialog(PasswordStore& store, const TextLookup& texts, QWidget* parent,
                         ShowMessage showMessage)
    : QDialog(parent),
      store_(store),
      texts_(texts),
      showMessage_(std::move(showMessage)),
      password_(passwordEdit(this)) {
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK is routed to the overridden accept, so the check runs before the dialog can close, while
    // Cancel closes it directly.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    password_->setFocus();
}

void LoginDialog::accept() {
    LoginStep step = checkLogin(take(password_), store_);
    if (step.kind == LoginStep::Kind::Accept) {
        // The field is cleared on success too, so the typed password does not stay in the widget.
        password_->clear();
        QDialog::accept();
        return;
    }
    if (step.message) {
        showMessage_(this, kCaption, messageText(texts_, *step.message));
    }
    // On refusal the field is emptied and focused, ready for the next attempt.
    password_->clear();
    password_->setFocus();
}

// A new modal dialog is made for each call. The result is true only if the password was accepted.
bool LoginHooks::login() {
    LoginDialog dialog(store_, texts_, parent_);
    return dialog.exec() == QDialog::Accepted;
}

// The text is shown as given, without going through TextLookup.
void LoginHooks::showMessage(const std::string& text) {
    QMessageBox::critical(parent_, kCaption, qt(text));
}

PasswordPanel::PasswordPanel(PasswordStore& store, const TextLookup& texts, QWidget* parent,
                             ShowMessage showMessage)
    : QWidget(parent),
      store_(store),
      texts_(texts),
      showMessage_(std::move(showMessage)),
      required_(new QCheckBox(qt(texts.text(texts::kEnablePassword)), this)),
      password_(passwordEdit(this)),
      confirmation_(passwordEdit(this)) {
    auto* layout = new QFormLayout(this);
    layout->addRow(required_);
    layout->addRow(qt(texts.text(texts::kPasswordLabel)), password_);
    layout->addRow(qt(texts.text(texts::kConfirmLabel)), confirmation_);
    // The checkbox starts from the store's setting. The explicit updateEnabled call matches the
    // fields to it, since toggled only fires on later changes.
    required_->setChecked(store_.isEnablePasswd() == PasswordStore::kYes);
    connect(required_, &QCheckBox::toggled, this, &PasswordPanel::updateEnabled);
    updateEnabled();
}

// Both fields can be edited only while a password is required.
void PasswordPanel::updateEnabled() {
    password_->setEnabled(required_->isChecked());
    confirmation_->setEnabled(required_->isChecked());
}

bool PasswordPanel::apply() {
    auto step =
        applyPasswordSettings(required_->isChecked(), take(password_), take(confirmation_), store_);
    if (step.message) {
        showMessage_(this, kCaption, messageText(texts_, *step.message));
    }
    using F = PasswordPanelStep::Focus;
    if (step.focus == F::Password) {
        password_->setFocus();
    } else if (step.focus == F::Confirmation) {
        confirmation_->setFocus();
    }
    // True only for a Close step. A refusal leaves the panel open, with focus on the field the
    // step names.
    return step.kind == PasswordPanelStep::Kind::Close;
}

}  // namespace vtl::manager::ui
