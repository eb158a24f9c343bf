#pragma once
// Pieces every settings page is built from: buttons that act while held,
// masked password fields, the "Guest" login box, and clearing a page's
// copies of secrets.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <initializer_list>
#include <string>

namespace vtl::qt {

// Overwrites a secret before its memory goes back to the heap.
void wipe(std::string& secret);

// A picture button that acts while it is held: `press` when it goes down,
// `release` when it comes up. A button that was pressed always gets its
// release, also when the pointer leaves it, it loses the focus, it is hidden
// or the page lets go of it (letGo), so a camera is never left moving.
class HoldButton final : public QAbstractButton {
  public:
    enum class Picture { Plus, Minus, Up, Down, Left, Right, Letter };

    HoldButton(Picture picture, const QString& name, QWidget* parent = nullptr);
    void onPress(std::function<void()> action) { press_ = std::move(action); }
    void onRelease(std::function<void()> action) { release_ = std::move(action); }
    bool held() const { return held_; }
    // Ends a press still under way.
    void letGo();

    QSize sizeHint() const override { return {26, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void hold();

    const Picture picture_;
    bool held_ = false;
    std::function<void()> press_, release_;
};

// Fields named for tests and hosts that look them up (objectName).
QLineEdit* textField(QWidget* parent, const char* name, int maxLength);
// Digits only, 0…`maximum`, showing `value`.
QLineEdit* numberField(QWidget* parent, const char* name, int maximum, int value);
// A list with nothing chosen yet.
QComboBox* listField(QWidget* parent, const char* name, std::initializer_list<const char*> entries);
// Chooses the entry at `index`, or none when it is out of range.
void chooseIndex(QComboBox* list, int index);
void chooseText(QComboBox* list, const QString& text);
std::string textOf(const QLineEdit* field);
std::string textOf(const QComboBox* list);

// Ends every press under way among the HoldButtons inside `widget`.
void letGoOfButtons(QWidget* widget);

// A masked password field of at most `maxLength` characters whose text can
// be neither copied nor dragged out.
class PasswordEdit final : public QLineEdit {
  public:
    explicit PasswordEdit(int maxLength, QWidget* parent = nullptr);
    // The text as plain bytes for a setter; the caller wipes its copy.
    std::string secret() const;
    // Replaces the text, also in the field's undo history.
    void setSecret(const std::string& text);
    void wipeText();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "ID", "Password" and "Guest" as the camera and audio pages show them: a
// stored user or password "guest" ticks the box and disables both fields;
// ticking it puts "guest" in both, clearing it empties and enables them.
class LoginFields final {
  public:
    LoginFields(QWidget* parent, int userLength, int passwordLength);
    QLineEdit* user() const { return user_; }
    PasswordEdit* password() const { return password_; }
    QCheckBox* guest() const { return guest_; }

    void load(const std::string& user, const std::string& password);
    // True when the user or the password differs from what load() gave.
    bool changed() const;
    std::string userText() const;
    std::string passwordText() const { return password_->secret(); }
    // Forgets the copies of what load() gave and empties the password field.
    void wipe();
    // Called when an edit or the box changes the login.
    void onEdit(std::function<void()> edited) { edited_ = std::move(edited); }

  private:
    void guestToggled(bool on);

    QLineEdit* user_;
    PasswordEdit* password_;
    QCheckBox* guest_;
    std::string loadedUser_, loadedPassword_;
    std::function<void()> edited_;
    bool loading_ = false;
};

}  // namespace vtl::qt
