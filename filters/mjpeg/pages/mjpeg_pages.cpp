/*
 * Builds the Qt property pages for the filter's camera, caption and control interfaces and for the
 * pins' preview and capture settings. Each build fetches its interface with object<>, reads the
 * current values through its getters, and lays out widgets. Pages with an apply step fill changes_
 * with pairs: a function giving the field's text as a snapshot and a function sending it to the
 * object. Any edit then sets the dirty mark from changes_.anyChanged(). Camera movement, effect,
 * caption and quality controls act at once instead. The signals are connected only after the
 * widgets are loaded, so filling them in marks nothing changed.
 */
#include "filters/mjpeg/pages/mjpeg_pages.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

namespace vtl::mjpeg {
namespace {

using Picture = qt::HoldButton::Picture;

// A "-"/"+" or arrow button acting while held: (code, press value) when it
// goes down and (code, 136) when it comes up.
template <class Interface>
qt::HoldButton* movement(QWidget* parent, Interface* target, Picture picture, const char* name,
                         int32_t code, int32_t pressValue) {
    // Press and release each send one CameraControl call, so a move lasts as long as the button is
    // held.
    auto* b = new qt::HoldButton(picture, QString::fromUtf8(name), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->onPress([target, code, pressValue] { target->CameraControl(code, pressValue); });
    b->onRelease([target, code] { target->CameraControl(code, kStopMoving); });
    return b;
}

std::string number(const QSpinBox* box) {
    return std::to_string(box->value());
}
std::string ticked(const QCheckBox* box) {
    return box->isChecked() ? "1" : "0";
}

}  // namespace

// The host, port, channel and transport fields the IP and output-pin pages share.
struct AddressFields {
    QLineEdit* host;
    QLineEdit* port;
    QComboBox* channel;
    QComboBox* socketType;

    AddressFields(QWidget* parent, QFormLayout* form, const char* hostLabel) {
        host = qt::textField(parent, "host", 255);
        port = qt::numberField(parent, "port", 65535, 0);
        channel = qt::listField(parent, "channel", {"1", "2", "3", "4"});
        socketType = qt::listField(parent, "socketType", {"TCP", "UDP"});
        form->addRow(QString::fromLatin1(hostLabel), host);
        form->addRow(QStringLiteral("Port"), port);
        form->addRow(QStringLiteral("Channel"), channel);
        form->addRow(QStringLiteral("Socket Type"), socketType);
    }
    template <class Interface>
    void load(Interface* object) {
        // 256 bytes hold the 255-character host plus its terminator.
        char text[256] = {};
        int32_t p = 0, c = 0, type = 0;
        object->GetAddress(text, sizeof text, &p, &c);
        object->GetSocketType(&type);
        host->setText(QString::fromUtf8(text));
        port->setText(QString::number(p));
        // The interfaces count channel and socket type from 1, the lists from 0: channel 3 selects
        // index 2.
        qt::chooseIndex(channel, c - 1);
        qt::chooseIndex(socketType, type - 1);
    }
    std::string address() const {
        // Host, port and channel joined by newlines form one snapshot, so an edit to any of them
        // marks the address changed; socket type has its own entry.
        return qt::textOf(host) + '\n' + qt::textOf(port) + '\n' + qt::textOf(channel);
    }
    template <class Interface>
    Result applyAddress(Interface* object) const {
        const std::string h = qt::textOf(host);
        // toInt gives 0 for a port text that is not a number, and the combo index is turned back
        // into a 1-based channel.
        return object->SetAddress(h.c_str(), port->text().toInt(), channel->currentIndex() + 1);
    }
    // Marks the page changed on every edit.
    void watch(const std::function<void()>& edited) const {
        QObject::connect(host, &QLineEdit::textEdited, host, edited);
        QObject::connect(port, &QLineEdit::textEdited, port, edited);
        QObject::connect(channel, &QComboBox::activated, channel, edited);
        QObject::connect(socketType, &QComboBox::activated, socketType, edited);
    }
};

QWidget* CameraIpPage::build(QWidget* parent) {
    ICameraConnection* camera = object<ICameraConnection>();
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);
    auto address = std::make_shared<AddressFields>(page, form, "IP Address");
    address->load(camera);
    // The field limits 7 and 44 match the buffers below, which have one more byte each for the
    // terminator.
    login_ = std::make_unique<qt::LoginFields>(page, 7, 44);
    char user[8] = {}, password[45] = {};
    camera->GetLogin(user, sizeof user, password, sizeof password);
    std::string stored = password;
    // The password is copied out, and then the array is zeroed and the copy wiped after loading,
    // so no plain copy is left once the fields hold it.
    std::fill(std::begin(password), std::end(password), '\0');
    login_->load(user, stored);
    qt::wipe(stored);
    form->addRow(QStringLiteral("ID"), login_->user());
    form->addRow(QStringLiteral("Password"), login_->password());
    form->addRow(QString(), login_->guest());

    changes_.wipe();
    changes_.add([address] { return address->address(); },
                 [address, camera] { return address->applyAddress(camera); });
    // User and password form one snapshot, so a change to either sends both to SetLogin.
    changes_.add([this] { return login_->userText() + '\n' + login_->passwordText(); },
                 [this, camera] {
                     const std::string u = login_->userText();
                     std::string p = login_->passwordText();
                     const Result r = camera->SetLogin(u.c_str(), p.c_str());
                     // The password copy is wiped whatever SetLogin returned.
                     qt::wipe(p);
                     return r;
                 });
    changes_.add([address] { return qt::textOf(address->socketType); },
                 [address, camera] {
                     return camera->SetSocketType(address->socketType->currentIndex() + 1);
                 });
    auto edited = [this] { setDirty(changes_.anyChanged()); };
    address->watch(edited);
    login_->onEdit(edited);
    return page;
}

void CameraIpPage::closing() {
    // Clears the snapshots and wipes the login fields before they are destroyed.
    changes_.wipe();
    if (login_) login_->wipe();
    login_.reset();
}

QWidget* CameraControlPage::build(QWidget* parent) {
    ICameraProperties* camera = object<ICameraProperties>();
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    struct Pair {
        const char* label;
        int32_t code;
    };
    // Each label pairs with one control code; the minus button sends it with 0 and the plus button
    // with 255.
    const Pair pairs[] = {
        {"Zoom", 0x1007}, {"Focus", 0x1008}, {"Iris", 0x100A}, {"Exposure", 0x100D}};
    int row = 0;
    for (const Pair& p : pairs) {
        grid->addWidget(new QLabel(QString::fromLatin1(p.label), page), row, 0);
        const std::string minus = std::string(p.label) + " -", plus = std::string(p.label) + " +";
        grid->addWidget(movement(page, camera, Picture::Minus, minus.c_str(), p.code, 0), row, 1);
        grid->addWidget(movement(page, camera, Picture::Plus, plus.c_str(), p.code, 255), row, 2);
        ++row;
    }
    auto* pad = new QGridLayout;
    // Up and down share one code, as do left and right, with 255 and 0 picking the direction.
    pad->addWidget(movement(page, camera, Picture::Up, "up", 0x100C, 255), 0, 1);
    pad->addWidget(movement(page, camera, Picture::Left, "left", 0x100B, 0), 1, 0);
    pad->addWidget(movement(page, camera, Picture::Right, "right", 0x100B, 255), 1, 2);
    pad->addWidget(movement(page, camera, Picture::Down, "down", 0x100C, 0), 2, 1);
    // The pad spans every row of the pairs in column 3, and the stretch after the last row keeps
    // the rows at the top.
    grid->addLayout(pad, 0, 3, row, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* VideoControlPage::build(QWidget* parent) {
    ICameraVideo* camera = object<ICameraVideo>();
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    struct Pair {
        const char* label;
        int32_t code;
    };
    const Pair pairs[] = {{"Brightness", 0x1001}, {"Contrast", 0x1002},  {"Saturation", 0x1003},
                          {"Sharpness", 0x1004},  {"Wht Balnc", 0x1005}, {"B.L.C", 0x1006}};
    int row = 0;
    for (const Pair& p : pairs) {
        grid->addWidget(new QLabel(QString::fromLatin1(p.label), page), row, 0);
        const std::string minus = std::string(p.label) + " -", plus = std::string(p.label) + " +";
        grid->addWidget(movement(page, camera, Picture::Minus, minus.c_str(), p.code, 0), row, 1);
        grid->addWidget(movement(page, camera, Picture::Plus, plus.c_str(), p.code, 255), row, 2);
        ++row;
    }
    auto* quality =
        qt::listField(page, "quality", {"10", "20", "30", "40", "50", "60", "70", "80", "90"});
    int32_t q = 0, fps = 0;
    camera->GetQuality(&q);
    camera->GetFrameRate(&fps);
    // The list shows the camera's current quality when it matches one of the tens.
    qt::chooseText(quality, QString::number(q));
    // The quality acts at once, without the page's apply.
    QObject::connect(quality, &QComboBox::activated, quality,
                     [camera, quality] { camera->SetQuality(quality->currentText().toInt()); });
    auto* rate = new QSpinBox(page);
    rate->setObjectName(QStringLiteral("fps"));
    rate->setRange(1, 100);
    // QSpinBox clamps to its 1 to 100 range, so a reported rate of 0 shows as 1.
    rate->setValue(fps);
    grid->addWidget(new QLabel(QStringLiteral("Quality"), page), row, 0);
    grid->addWidget(quality, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("FPS"), page), row, 0);
    grid->addWidget(rate, row++, 1, 1, 2);
    changes_.wipe();
    changes_.add([rate] { return number(rate); },
                 [rate, camera] { return camera->SetFrameRate(rate->value()); });
    // valueChanged is connected after setValue, so loading the current rate does not mark the page
    // dirty.
    QObject::connect(rate, &QSpinBox::valueChanged, rate,
                     [this] { setDirty(changes_.anyChanged()); });
    return page;
}

QWidget* EffectControlPage::build(QWidget* parent) {
    ICameraControl* camera = object<ICameraControl>();
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    // The values 1…8 follow this order.
    const char* const order[] = {"Mirror", "Negative", "Mono",       "Cinema",
                                 "Mosaic", "Art",      "Back Light", "Flickerless"};
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(order[i]), page);
        b->setObjectName(QString::fromLatin1(order[i]));
        QObject::connect(b, &QPushButton::clicked, b,
                         [camera, value = i + 1] { camera->CameraControl(kEffectCode, value); });
        // Four per column: Mosaic, i = 4, lands at row 0, column 1.
        grid->addWidget(b, i % 4, i / 4);
    }
    return page;
}

QWidget* CaptionPage::build(QWidget* parent) {
    ICaptionSettings* captions = object<ICaptionSettings>();
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    const char* const toggles[] = {"Camera Name", "Time", "Channel", "Size", "Event", "FPS"};
    for (int bit = 0; bit < 6; ++bit) {
        auto* b = new QPushButton(QString::fromLatin1(toggles[bit]), page);
        b->setObjectName(QString::fromLatin1(toggles[bit]));
        QObject::connect(b, &QPushButton::clicked, b,
                         [captions, mask = 1 << bit] { captions->ToggleCaption(mask); });
        grid->addWidget(b, bit % 3, bit / 3);
    }
    auto* colour = new QPushButton(QStringLiteral("Font Color"), page);
    colour->setObjectName(QStringLiteral("Font Color"));
    // The current colour is read on each click; a cancelled dialog gives an invalid colour and
    // nothing is sent.
    QObject::connect(colour, &QPushButton::clicked, colour, [captions, page] {
        uint8_t r = 0, g = 0, b = 0;
        captions->GetCaptionColor(&r, &g, &b);
        const QColor chosen = QColorDialog::getColor(
            QColor(r, g, b), page, QStringLiteral("Font Color"), QColorDialog::DontUseNativeDialog);
        if (chosen.isValid())
            captions->SetCaptionColor(uint8_t(chosen.red()), uint8_t(chosen.green()),
                                      uint8_t(chosen.blue()));
    });
    grid->addWidget(colour, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* OutputPinPage::build(QWidget* parent) {
    IPreviewSettings* pin = object<IPreviewSettings>();
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);
    auto address = std::make_shared<AddressFields>(page, form, "IP Address");
    address->load(pin);
    auto* size = qt::listField(page, "resolution", {"160 * 120", "320 * 240", "640 * 240"});
    auto* output = qt::listField(page, "outputType", {"MJPG", "RGB 24"});
    int32_t height = 0, width = 0, type = 0;
    pin->GetPictureSize(&height, &width);
    pin->GetOutputType(&type);
    // GetPictureSize reports height first, but the list shows width first: height 240 and width
    // 320 choose "320 * 240".
    qt::chooseText(size, QString::asprintf("%d * %d", width, height));
    qt::chooseIndex(output, type - 1);
    form->addRow(QStringLiteral("Resolution"), size);
    form->addRow(QStringLiteral("Output Type"), output);

    changes_.wipe();
    changes_.add([address] { return address->address(); },
                 [address, pin] { return address->applyAddress(pin); });
    changes_.add([size] { return qt::textOf(size); },
                 [size, pin] {
                     int w = 0, h = 0;
                     // The text is parsed back as width then height, and SetPictureSize again
                     // takes height first; text that does not parse gives E_INVALIDARG.
                     if (std::sscanf(qt::textOf(size).c_str(), "%d * %d", &w, &h) != 2)
                         return com::E_INVALIDARG;
                     return pin->SetPictureSize(h, w);
                 });
    changes_.add([output] { return qt::textOf(output); },
                 [output, pin] { return pin->SetOutputType(output->currentIndex() + 1); });
    changes_.add(
        [address] { return qt::textOf(address->socketType); },
        [address, pin] { return pin->SetSocketType(address->socketType->currentIndex() + 1); });
    auto edited = [this] { setDirty(changes_.anyChanged()); };
    address->watch(edited);
    QObject::connect(size, &QComboBox::activated, size, edited);
    QObject::connect(output, &QComboBox::activated, output, edited);
    return page;
}

QWidget* CaptureControlPage::build(QWidget* parent) {
    ICaptureSettings* capture = object<ICaptureSettings>();
    auto* page = new QWidget(parent);
    auto* form = new QFormLayout(page);
    int32_t rate = 0, motion = 0, input = 0, limit = 0;
    capture->GetSaveFrameRate(&rate);
    capture->GetMotionEvent(&motion);
    capture->GetInputEvent(&input);
    capture->GetRateLimit(&limit);
    auto* save = new QSpinBox(page);
    save->setObjectName(QStringLiteral("saveFps"));
    // The save rate is limited to 1 to 30 here, and a value outside that is clamped.
    save->setRange(1, 30);
    save->setValue(rate);
    auto check = [page](const char* label, bool on) {
        auto* box = new QCheckBox(QString::fromLatin1(label), page);
        box->setObjectName(QString::fromLatin1(label));
        box->setChecked(on);
        return box;
    };
    // Nonzero values from the getters tick the boxes; apply sends isChecked, which becomes 1 or 0.
    QCheckBox* motionBox = check("Motion Event Enable", motion);
    QCheckBox* inputBox = check("Digital Input Output Event Enable", input);
    QCheckBox* limitBox = check("FPS Enable", limit);
    form->addRow(QStringLiteral("Save FPS"), save);
    form->addRow(motionBox);
    form->addRow(inputBox);
    form->addRow(limitBox);

    changes_.wipe();
    changes_.add([save] { return number(save); },
                 [save, capture] { return capture->SetSaveFrameRate(save->value()); });
    changes_.add([motionBox] { return ticked(motionBox); },
                 [motionBox, capture] { return capture->SetMotionEvent(motionBox->isChecked()); });
    changes_.add([inputBox] { return ticked(inputBox); },
                 [inputBox, capture] { return capture->SetInputEvent(inputBox->isChecked()); });
    changes_.add([limitBox] { return ticked(limitBox); },
                 [limitBox, capture] { return capture->SetRateLimit(limitBox->isChecked()); });
    auto edited = [this] { setDirty(changes_.anyChanged()); };
    QObject::connect(save, &QSpinBox::valueChanged, save, edited);
    // Toggling any of the three boxes marks the page dirty when a snapshot differs from its loaded
    // text.
    for (QCheckBox* box : {motionBox, inputBox, limitBox})
        QObject::connect(box, &QCheckBox::toggled, box, edited);
    return page;
}

}  // namespace vtl::mjpeg
