/*
 * Widget helpers for settings pages. They include secret wiping, a HoldButton whose press and
 * release callbacks bracket a hold, makers for text, number and list fields, a password field that
 * refuses copying, and a login group that compares its fields with what was loaded.
 */
#include "platform/qt/page_widgets.h"

#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace vtl::qt {

void wipe(std::string& secret) {
    // The writes go through a volatile pointer so they are not dropped as dead stores before
    // clear().
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
    secret.shrink_to_fit();
}

HoldButton::HoldButton(Picture picture, const QString& name, QWidget* parent)
    : QAbstractButton(parent), picture_(picture) {
    setText(name);
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    // QAbstractButton reports leaving and re-entering while held as
    // released/pressed, which is what a camera movement should follow.
    connect(this, &QAbstractButton::pressed, this, [this] { hold(); });
    connect(this, &QAbstractButton::released, this, [this] { letGo(); });
}

void HoldButton::hold() {
    // hold and letGo are guarded by held_. A release signal arriving after focus loss or hiding
    // already let go does not call release_ a second time.
    if (held_) return;
    held_ = true;
    update();
    if (press_) press_();
}

void HoldButton::letGo() {
    if (!held_) return;
    held_ = false;
    // setDown(false) also ends the pressed state when the let-go came from focus loss, hiding or
    // letGoOfButtons rather than the mouse.
    setDown(false);
    update();
    if (release_) release_();
}

void HoldButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    // Losing focus while held ends the hold, so a movement does not keep running for a button the
    // user left.
    letGo();
}

void HoldButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    letGo();
}

void HoldButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the one-pixel outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const bool down = held_ || isDown();
    // Pressed: sunken and dark; released: raised and light.
    p.setPen(QPen(palette().color(QPalette::Shadow), 1));
    p.setBrush(down ? palette().color(QPalette::Dark) : palette().color(QPalette::Button));
    p.drawRoundedRect(r, 3, 3);
    const QColor ink =
        down ? palette().color(QPalette::BrightText) : palette().color(QPalette::ButtonText);
    // When down, the picture shifts one pixel right and down to look pressed in.
    const QPointF c = r.center() + (down ? QPointF(1, 1) : QPointF(0, 0));
    // For a 40x30 button the inset rect is 38x28, so s = 28 * 0.3 = 8.4, and arrows and the plus
    // span 16.8 pixels.
    const qreal s = std::min(r.width(), r.height()) * 0.3;
    p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ink);
    auto triangle = [&](QPointF tip, QPointF a, QPointF b) {
        QPainterPath path(tip);
        path.lineTo(a);
        path.lineTo(b);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (picture_) {
        case Picture::Plus:
            p.drawLine(c - QPointF(s, 0), c + QPointF(s, 0));
            p.drawLine(c - QPointF(0, s), c + QPointF(0, s));
            break;
        case Picture::Minus:
            p.drawLine(c - QPointF(s, 0), c + QPointF(s, 0));
            break;
        case Picture::Up:
            // The tip sits s above the centre and the base s below it. The other arrows rotate the
            // same shape.
            triangle(c + QPointF(0, -s), c + QPointF(-s, s), c + QPointF(s, s));
            break;
        case Picture::Down:
            triangle(c + QPointF(0, s), c + QPointF(-s, -s), c + QPointF(s, -s));
            break;
        case Picture::Left:
            triangle(c + QPointF(-s, 0), c + QPointF(s, -s), c + QPointF(s, s));
            break;
        case Picture::Right:
            triangle(c + QPointF(s, 0), c + QPointF(-s, -s), c + QPointF(-s, s));
            break;
        case Picture::Letter: {
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(r.translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, text());
            break;
        }
    }
}

QLineEdit* textField(QWidget* parent, const char* name, int maxLength) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setMaxLength(maxLength);
    return field;
}

QLineEdit* numberField(QWidget* parent, const char* name, int maximum, int value) {
    // The length limit is the digit count of maximum; 65535 allows 5 characters, and the validator
    // then keeps the value within 0..maximum.
    QLineEdit* field = textField(parent, name, int(QString::number(maximum).size()));
    field->setValidator(new QIntValidator(0, maximum, field));
    field->setText(QString::number(value));
    return field;
}

QComboBox* listField(QWidget* parent, const char* name,
                     std::initializer_list<const char*> entries) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (const char* entry : entries)
        list->addItem(QString::fromUtf8(entry));
    // No entry is chosen until the page picks one.
    list->setCurrentIndex(-1);
    return list;
}

void chooseIndex(QComboBox* list, int index) {
    // An index outside the list clears the choice instead of clamping to an end.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

void chooseText(QComboBox* list, const QString& text) {
    // findText gives -1 for text that is not listed, which also clears the choice.
    list->setCurrentIndex(list->findText(text));
}

std::string textOf(const QLineEdit* field) {
    return field->text().toStdString();
}
std::string textOf(const QComboBox* list) {
    return list->currentText().toStdString();
}

void letGoOfButtons(QWidget* widget) {
    if (!widget) return;
    // HoldButton has no meta-object of its own, so findChildren<HoldButton*>
    // would hand out every button.
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        // Only real HoldButtons pass the dynamic_cast; other buttons are left alone.
        if (auto* held = dynamic_cast<HoldButton*>(button)) held->letGo();
    }
}

PasswordEdit::PasswordEdit(int maxLength, QWidget* parent) : QLineEdit(parent) {
    // The password echo mode already keeps copy, cut and drag away; the
    // context menu and the key checks below make sure of it.
    setEchoMode(QLineEdit::Password);
    setMaxLength(maxLength);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
}

void PasswordEdit::keyPressEvent(QKeyEvent* event) {
    // Copy and cut shortcuts are accepted and dropped; every other key goes to QLineEdit.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

std::string PasswordEdit::secret() const {
    return text().toStdString();
}

void PasswordEdit::setSecret(const std::string& text) {
    setText(QString::fromStdString(text));
}

void PasswordEdit::wipeText() {
    // Overwrite first so the field's own buffer does not keep the old text.
    setText(QString(text().size(), QChar(' ')));
    clear();
}

LoginFields::LoginFields(QWidget* parent, int userLength, int passwordLength)
    : user_(new QLineEdit(parent)),
      password_(new PasswordEdit(passwordLength, parent)),
      guest_(new QCheckBox(QStringLiteral("Guest"), parent)) {
    user_->setMaxLength(userLength);
    user_->setObjectName(QStringLiteral("user"));
    password_->setObjectName(QStringLiteral("password"));
    guest_->setObjectName(QStringLiteral("guest"));
    // loading_ keeps load() from reporting its own changes. setChecked emits toggled, which would
    // otherwise run guestToggled and edited_.
    auto edited = [this] {
        if (!loading_ && edited_) edited_();
    };
    QObject::connect(user_, &QLineEdit::textEdited, user_, edited);
    QObject::connect(password_, &QLineEdit::textEdited, password_, edited);
    QObject::connect(guest_, &QCheckBox::toggled, guest_, [this, edited](bool on) {
        if (loading_) return;
        guestToggled(on);
        edited();
    });
}

void LoginFields::load(const std::string& user, const std::string& password) {
    loading_ = true;
    loadedUser_ = user;
    loadedPassword_ = password;
    // Either field holding "guest" counts as a guest login, and both fields are then disabled.
    const bool guest = user == "guest" || password == "guest";
    user_->setText(QString::fromStdString(user));
    password_->setSecret(password);
    guest_->setChecked(guest);
    user_->setEnabled(!guest);
    password_->setEnabled(!guest);
    loading_ = false;
}

void LoginFields::guestToggled(bool on) {
    if (on) {
        user_->setText(QStringLiteral("guest"));
        password_->setSecret("guest");
    } else {
        user_->clear();
        // Unchecking guest empties both fields for a fresh login, and the user field takes focus.
        password_->wipeText();
    }
    user_->setEnabled(!on);
    password_->setEnabled(!on);
    if (!on) user_->setFocus();
}

bool LoginFields::changed() const {
    // The password is compared only when the user name matches, and the copy is wiped afterwards.
    if (userText() != loadedUser_) return true;
    std::string now = password_->secret();
    const bool differs = now != loadedPassword_;
    qt::wipe(now);
    return differs;
}

std::string LoginFields::userText() const {
    return user_->text().toStdString();
}

void LoginFields::wipe() {
    // Both the loaded copy and the field's text are wiped; the user name is kept.
    qt::wipe(loadedPassword_);
    password_->wipeText();
}

}  // namespace vtl::qt
