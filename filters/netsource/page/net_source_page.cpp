/*
 * Builds the settings page from the filter's current values and keeps each "set" button in step
 * with its fields. Each button is a SetRow with three parts: a function that renders its fields as
 * one string, the string last applied, and a function that writes the fields to the filter. Any
 * edit runs refreshAll, which enables a button only where the rendered string differs from the
 * applied one. A successful click makes the current rendering the applied one. Direction buttons
 * keep pan, tilt and zoom speeds in speeds_ and send all three on each change, and a connection
 * test's result reloads the format fields through a WindowHost.
 */
#include "filters/netsource/page/net_source_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdio>
#include <map>

#include "common/notification_codes.h"

namespace vtl::netsource {
namespace {

// The filter's codec number is the list index plus one, both when it is read (codec - 1) and when
// it is set (currentIndex() + 1), so the entry order must stay as it is.
const char* const kVideoCoders[] = {"Motion JPEG(MJPG)", "MS MPEG4 (MP4S)", "DIVX (DX50)",
                                    "MPEG 2 (MPG2)",     "MPEG 1 (MPG1)",   "H.263 (H263)"};
const char* const kResolutions[] = {"160 x 112", "176 x 112", "176 x 144", "320 x 240",
                                    "352 x 240", "352 x 288", "640 x 480", "704 x 480",
                                    "704 x 576", "720 x 480", "720 x 576"};
// Sent as index plus one through SetFrameTypeMode.
const char* const kFrameTypes[] = {"I", "IP", "IPB"};
const char* const kAudioEncoders[] = {"PCM", "MS ADPCM", "IMA ADPCM"};
// Rates and channels are matched by text, so a value the filter reports that is not listed leaves
// its box blank.
const char* const kRates[] = {"8000", "11025", "16000", "22050", "32000", "44100", "48000"};
const char* const kChannels[] = {"1", "2"};
// These are selected by index as 4→0, 8→1, 16→2 (bits / 8), but applied by their text, so the
// order must stay.
const char* const kBits[] = {"4", "8", "16"};

constexpr int kSpeedMax = 127;
constexpr int kSpeedDefault = 64;

template <size_t N>
QComboBox* list(QWidget* parent, const char* const (&entries)[N], const char* name) {
    auto* box = new QComboBox(parent);
    for (const char* e : entries)
        box->addItem(QString::fromLatin1(e));
    // Starting with no selection means a filter value that matches nothing shows as a blank box,
    // not as the first entry.
    box->setCurrentIndex(-1);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Selects the entry at `index`, or none when out of range.
void selectIndex(QComboBox* box, int index) {
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}
void selectText(QComboBox* box, const QString& text) {
    // findText gives -1 for text not in the list, which clears the selection.
    box->setCurrentIndex(box->findText(text));
}

QPushButton* setButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(QStringLiteral("set"), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Every button starts disabled; only refresh, runSet or guestClicked enable it.
    b->setEnabled(false);
    return b;
}

QLineEdit* field(QWidget* parent, const char* name, int maxLength,
                 QValidator* validator = nullptr) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    if (validator) e->setValidator(validator);
    return e;
}

std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}
std::string text(const QComboBox* b) {
    return b->currentText().toStdString();
}
int number(const QLineEdit* e) {
    // Empty or non-numeric text becomes 0.
    return e->text().toInt();
}

}  // namespace

bool parseResolution(const std::string& text, int32_t* width, int32_t* height) {
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were consumed, so anything left over fails. For example, "352
    // x 288" gives 352 and 288, while "352 x 288 " with a trailing space fails. Spaces in the
    // format also match no space, so "352x288" parses too.
    if (std::sscanf(text.c_str(), "%d x %d%n", &w, &h, &used) != 2 || used != int(text.size()))
        return false;
    // Zero or negative sizes are rejected.
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

NetSourcePage::NetSourcePage() : InterfacePage(kNetSourcePageTitle) {}

NetSourcePage::~NetSourcePage() {
    Deactivate();
}

NetSourcePage::SetRow& NetSourcePage::addRow(QPushButton* button, std::function<std::string()> now,
                                             std::function<Result()> apply) {
    auto row = std::make_unique<SetRow>();
    row->button = button;
    row->now = std::move(now);
    row->apply = std::move(apply);
    // Applied starts as the rendering at creation, so a fresh button stays disabled until an edit
    // changes its fields.
    row->applied = row->now();
    // The row lives on the heap, so the raw pointer captured here, and accountRow_, stay valid
    // while rows_ grows. The connection's context is the button, so the connection ends with it.
    QObject::connect(button, &QPushButton::clicked, button, [this, r = row.get()] { runSet(*r); });
    rows_.push_back(std::move(row));
    return *rows_.back();
}

void NetSourcePage::refresh(SetRow& row) {
    std::string now = row.now();
    row.button->setEnabled(now != row.applied);
    qt::wipe(now);  // may hold the password
}

void NetSourcePage::refreshAll() {
    for (auto& row : rows_)
        refresh(*row);
}

void NetSourcePage::runSet(SetRow& row) {
    if (com::failed(row.apply())) return;  // nothing was applied: the button stays
    // The old string is wiped before it is replaced, because the account row's rendering carries
    // the password.
    qt::wipe(row.applied);
    row.applied = row.now();
    row.button->setEnabled(false);
}

QWidget* NetSourcePage::build(QWidget* parent) {
    INetSourceSettings* settings = object<INetSourceSettings>();
    INetSourceAudio* audio = object<INetSourceAudio>();
    // A second build starts with no rows or speeds left from an earlier widget.
    rows_.clear();
    speeds_ = {};

    auto* page = new QWidget(parent);
    auto* top = new QGridLayout(page);

    // What the filter holds now.
    char address[257] = {}, alias[17] = {}, user[16] = {}, password[65] = {};
    int32_t port = 0, channel = 0, width = 0, height = 0, codec = 0, audioCodec = 0;
    int32_t audioChannels = 0, rate = 0, bits = 0;
    uint16_t bitrate = 0;
    uint8_t internal = 0;
    settings->GetServer(address, sizeof address, &port, alias, sizeof alias);
    settings->GetAccount(user, sizeof user, password, sizeof password);
    settings->GetChannel(&channel);
    settings->GetBitrate(&bitrate);
    // GetResolution takes height before width; showFormats uses the same order.
    settings->GetResolution(&height, &width);
    settings->GetVideoCodec(&codec);
    settings->GetInternalDecoder(&internal);
    audio->GetAudioFormat(&audioChannels, &rate, &bits);
    audio->GetAudioCodec(&audioCodec);

    // "Connect to Address"
    auto* connect = new QGroupBox(QStringLiteral("Connect to Address"), page);
    auto* cl = new QGridLayout(connect);
    address_ = field(connect, "address", 256);
    // The validator keeps the port within 0..65535.
    port_ = field(connect, "port", 5, new QIntValidator(0, 65535, connect));
    alias_ = field(connect, "alias", 16);
    address_->setText(QString::fromUtf8(address));
    port_->setText(QString::number(port));
    alias_->setText(QString::fromUtf8(alias));
    auto* serverSet = setButton(connect, "set.server");
    cl->addWidget(new QLabel(QStringLiteral("IP address :"), connect), 0, 0);
    cl->addWidget(address_, 0, 1);
    cl->addWidget(new QLabel(QStringLiteral("Port :"), connect), 1, 0);
    cl->addWidget(port_, 1, 1);
    cl->addWidget(new QLabel(QStringLiteral("Relay Alias : "), connect), 2, 0);
    cl->addWidget(alias_, 2, 1);
    cl->addWidget(serverSet, 2, 2);
    addRow(
        serverSet, [this] { return text(address_) + '\n' + text(port_) + '\n' + text(alias_); },
        [this, settings] {
            const std::string a = text(address_), r = text(alias_);
            return settings->SetServer(a.c_str(), number(port_), r.c_str());
        });

    // "Account"
    auto* account = new QGroupBox(QStringLiteral("Account"), page);
    auto* al = new QGridLayout(account);
    user_ = field(account, "user", 15);
    password_ = new qt::PasswordEdit(64, account);
    password_->setObjectName(QStringLiteral("password"));
    guest_ = new QCheckBox(QStringLiteral("Guest : "), account);
    guest_->setObjectName(QStringLiteral("guest"));
    auto* accountSet = setButton(account, "set.account");
    // Either the user or the password being "guest" counts as guest, and locks both fields.
    const bool isGuest = std::string(user) == "guest" || std::string(password) == "guest";
    user_->setText(QString::fromUtf8(user));
    password_->setSecret(password);
    // The local copy of the password is zeroed once the widget holds it.
    std::fill(std::begin(password), std::end(password), '\0');
    guest_->setChecked(isGuest);
    user_->setEnabled(!isGuest);
    password_->setEnabled(!isGuest);
    al->addWidget(new QLabel(QStringLiteral("ID :"), account), 0, 0);
    al->addWidget(user_, 0, 1);
    al->addWidget(new QLabel(QStringLiteral("Password :"), account), 1, 0);
    al->addWidget(password_, 1, 1);
    al->addWidget(guest_, 2, 0);
    al->addWidget(accountSet, 2, 2);
    // Kept so guestClicked can enable or disable this button directly.
    accountRow_ = &addRow(
        accountSet, [this] { return text(user_) + '\n' + password_->secret(); },
        [this, settings] {
            const std::string u = text(user_);
            std::string p = password_->secret();
            const Result r = settings->SetAccount(u.c_str(), p.c_str());
            // The password copy is wiped whatever SetAccount returned.
            qt::wipe(p);
            return r;
        });
    // The box is the page's own: it cycles as below, not as Qt toggles it.
    QObject::connect(guest_, &QCheckBox::clicked, guest_, [this] { guestClicked(); });

    // "Image Format"
    auto* image = new QGroupBox(QStringLiteral("Image Format"), page);
    auto* il = new QGridLayout(image);
    videoCoder_ = list(image, kVideoCoders, "videoCoder");
    // A codec of 0, or one beyond the six entries, gives no selection.
    selectIndex(videoCoder_, codec - 1);
    bitrate_ = field(image, "bitrate", 5, new QIntValidator(0, 65535, image));
    bitrate_->setText(QString::number(bitrate));
    resolution_ = list(image, kResolutions, "resolution");
    // A width and height not listed in kResolutions leave the box blank.
    selectText(resolution_, QString::asprintf("%d x %d", width, height));
    frameType_ = list(image, kFrameTypes, "frameType");
    gop_ = field(image, "gop", 3, new QIntValidator(0, 999, image));
    struct ImageRow {
        const char* label;
        QWidget* field;
        const char* unit;
        const char* setName;
    };
    // Each entry's position is both its grid row and its index in imageSets, which the addRow
    // calls below rely on.
    const ImageRow imageRows[] = {
        {"Video Coder :", videoCoder_, nullptr, "set.videoCoder"},
        {"Bitrate          :", bitrate_, "KBps", "set.bitrate"},
        {"Resolution   :", resolution_, nullptr, "set.resolution"},
        {"Frame type  :", frameType_, nullptr, "set.frameType"},
        {"GOP Size     :", gop_, nullptr, "set.gop"},
    };
    std::vector<QPushButton*> imageSets;
    for (int i = 0; i < int(std::size(imageRows)); ++i) {
        const ImageRow& r = imageRows[i];
        il->addWidget(new QLabel(QString::fromLatin1(r.label), image), i, 0);
        il->addWidget(r.field, i, 1);
        if (r.unit) il->addWidget(new QLabel(QString::fromLatin1(r.unit), image), i, 2);
        imageSets.push_back(setButton(image, r.setName));
        il->addWidget(imageSets.back(), i, 3);
    }
    addRow(
        imageSets[0], [this] { return text(videoCoder_); },
        [this, settings] { return settings->SetVideoCodec(videoCoder_->currentIndex() + 1); });
    addRow(
        imageSets[1], [this] { return text(bitrate_); },
        [this, settings] { return settings->SetBitrate(uint16_t(number(bitrate_))); });
    addRow(
        imageSets[2], [this] { return text(resolution_); },
        [this, settings] {
            int32_t w = 0, h = 0;
            // Nothing selected, or unparsable text, fails without calling the filter, so runSet
            // keeps the button enabled.
            if (!parseResolution(text(resolution_), &w, &h)) return com::E_INVALIDARG;
            return settings->SetResolution(w, h);
        });
    addRow(
        imageSets[3], [this] { return text(frameType_); },
        [this, settings] { return settings->SetFrameTypeMode(frameType_->currentIndex() + 1); });
    addRow(
        imageSets[4], [this] { return text(gop_); },
        [this, settings] { return settings->SetIFrameInterval(number(gop_)); });

    // "Audio Format"
    auto* audioBox = new QGroupBox(QStringLiteral("Audio Format"), page);
    auto* aul = new QGridLayout(audioBox);
    audioEncoder_ = list(audioBox, kAudioEncoders, "audioEncoder");
    selectIndex(audioEncoder_, audioCodec - 1);
    rate_ = list(audioBox, kRates, "rate");
    selectText(rate_, QString::number(rate));
    channels_ = list(audioBox, kChannels, "channels");
    selectText(channels_, QString::number(audioChannels));
    bits_ = list(audioBox, kBits, "bits");
    // 4 bits maps to 0 and otherwise bits / 8, so 8 maps to 1 and 16 maps to 2.
    selectIndex(bits_, bits == 4 ? 0 : bits / 8);
    const std::pair<const char*, QComboBox*> audioRows[] = {
        {"Audio Encoder :", audioEncoder_},
        {"Samples Per Sec :", rate_},
        {"Audio Channels :", channels_},
        {"Bits Per Sample :", bits_},
    };
    // The 4 is the number of entries in audioRows.
    for (int i = 0; i < 4; ++i) {
        aul->addWidget(new QLabel(QString::fromLatin1(audioRows[i].first), audioBox), i, 0);
        aul->addWidget(audioRows[i].second, i, 1);
    }
    auto* audioSet = setButton(audioBox, "set.audio");
    aul->addWidget(audioSet, 3, 2);
    addRow(
        audioSet,
        [this] {
            return text(audioEncoder_) + '\n' + text(rate_) + '\n' + text(channels_) + '\n' +
                   text(bits_);
        },
        [this, audio] {
            // Format and codec share one button. The codec is set only after the format succeeds,
            // and if either call fails the applied string is kept, so the button stays enabled.
            const Result r =
                audio->SetAudioFormat(channels_->currentText().toInt(),
                                      rate_->currentText().toInt(), bits_->currentText().toInt());
            if (com::failed(r)) return r;
            return audio->SetAudioCodec(audioEncoder_->currentIndex() + 1);
        });

    auto* getFormat = new QPushButton(QStringLiteral("Get Audio/Video Format"), page);
    getFormat->setObjectName(QStringLiteral("getFormat"));
    // Results of the connection test arrive here and go to testResult. Resetting this host in
    // closing stops any that come later.
    messages_ = std::make_unique<qt::WindowHost>(
        [this](uint32_t message, intptr_t code, intptr_t) { testResult(message, code); });
    QObject::connect(getFormat, &QPushButton::clicked, getFormat,
                     [this, settings] { settings->StartConnectionTest(messages_->target()); });

    // "Camera Control"
    auto* camera = new QGroupBox(QStringLiteral("Camera Control"), page);
    auto* ccl = new QGridLayout(camera);
    ptzChannel_ = new QComboBox(camera);
    for (int c = 1; c <= 4; ++c)
        ptzChannel_->addItem(QString::number(c));
    selectText(ptzChannel_, QString::number(channel));
    // The channel is shown but cannot be edited, and no row is added for its button, so nothing
    // ever enables it.
    ptzChannel_->setEnabled(false);
    auto* channelSet = setButton(camera, "set.channel");
    channelSet->setEnabled(false);
    ccl->addWidget(new QLabel(QStringLiteral("Channel to PTZ : "), camera), 0, 0);
    ccl->addWidget(ptzChannel_, 0, 1);
    ccl->addWidget(channelSet, 0, 2);
    // The range 0..127 keeps sign × speed within int8_t for both directions.
    auto slider = [camera](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, camera);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, kSpeedMax);
        s->setValue(kSpeedDefault);
        return s;
    };
    zoomSpeed_ = slider("zoomSpeed");
    panTiltSpeed_ = slider("ptSpeed");
    ccl->addWidget(new QLabel(QStringLiteral("Zoom Speed :"), camera), 1, 0);
    ccl->addWidget(zoomSpeed_, 1, 1, 1, 2);
    ccl->addWidget(new QLabel(QStringLiteral("PT Speed :"), camera), 2, 0);
    ccl->addWidget(panTiltSpeed_, 2, 1, 1, 2);

    using Picture = qt::HoldButton::Picture;
    struct Direction {
        const char* name;
        Picture picture;
        Axis axis;
        int sign;
    };
    // The sign gives the direction on its axis; for example, L is pan −1 and R is pan +1.
    const Direction directions[] = {
        {"T", Picture::Letter, kZoom, +1}, {"W", Picture::Letter, kZoom, -1},
        {"U", Picture::Up, kTilt, +1},     {"L", Picture::Left, kPan, -1},
        {"R", Picture::Right, kPan, +1},   {"D", Picture::Down, kTilt, -1},
    };
    std::map<std::string, qt::HoldButton*> buttons;
    for (const Direction& d : directions) {
        auto* b = new qt::HoldButton(d.picture, QString::fromLatin1(d.name), camera);
        b->setObjectName(QStringLiteral("ptz.") + QString::fromLatin1(d.name));
        // d is captured by value because the table is local to build.
        b->onPress([this, d] { press(d.axis, d.sign); });
        b->onRelease([this, d] { release(d.axis, d.sign); });
        buttons[d.name] = b;
    }
    auto* zoomBox = new QGroupBox(QStringLiteral("Zoom"), camera);
    auto* zl = new QVBoxLayout(zoomBox);
    zl->addWidget(buttons["T"]);
    zl->addWidget(buttons["W"]);
    auto* ptBox = new QGroupBox(QStringLiteral("P/T"), camera);
    auto* pl = new QGridLayout(ptBox);
    pl->addWidget(buttons["U"], 0, 1);
    pl->addWidget(buttons["L"], 1, 0);
    pl->addWidget(buttons["R"], 1, 2);
    pl->addWidget(buttons["D"], 2, 1);
    auto* pads = new QHBoxLayout;
    pads->addWidget(zoomBox);
    pads->addWidget(ptBox);
    ccl->addLayout(pads, 3, 0, 1, 3);

    internalCodec_ = new QCheckBox(QStringLiteral("Use internal codec"), page);
    internalCodec_->setObjectName(QStringLiteral("internalCodec"));
    internalCodec_->setChecked(internal != 0);
    auto* internalSet = setButton(page, "set.internalCodec");
    addRow(
        internalSet, [this] { return std::string(internalCodec_->isChecked() ? "1" : "0"); },
        [this, settings] { return settings->SetInternalDecoder(internalCodec_->isChecked()); });

    top->addWidget(connect, 0, 0);
    top->addWidget(account, 1, 0);
    top->addWidget(audioBox, 2, 0);
    top->addWidget(image, 0, 1, 2, 1);
    top->addWidget(camera, 2, 1, 2, 1);
    top->addWidget(getFormat, 3, 0);
    auto* internalRow = new QHBoxLayout;
    internalRow->addWidget(internalCodec_);
    internalRow->addWidget(internalSet);
    internalRow->addStretch();
    top->addLayout(internalRow, 4, 0, 1, 2);

    // Every edit re-checks its "set".
    for (QLineEdit* e :
         {address_, port_, alias_, user_, static_cast<QLineEdit*>(password_), bitrate_, gop_})
        QObject::connect(e, &QLineEdit::textChanged, e, [this] { refreshAll(); });
    for (QComboBox* b :
         {videoCoder_, resolution_, frameType_, audioEncoder_, rate_, channels_, bits_})
        QObject::connect(b, &QComboBox::currentIndexChanged, b, [this] { refreshAll(); });
    QObject::connect(internalCodec_, &QCheckBox::toggled, internalCodec_, [this] { refreshAll(); });
    return page;
}

void NetSourcePage::guestClicked() {
    // Qt has already flipped the box; the cycle follows what it showed before.
    const bool wasChecked = !guest_->isChecked();
    // Checked before the click: the page clears the fields and unlocks them. Otherwise it fills
    // guest/guest and locks them. The button is forced afterwards because the edits' textChanged
    // has already run refreshAll. After unchecking, the button stays disabled even though the
    // empty fields differ from what was applied.
    if (wasChecked) {
        user_->clear();
        password_->wipeText();
        user_->setEnabled(true);
        password_->setEnabled(true);
        guest_->setChecked(false);
        user_->setFocus();
        accountRow_->button->setEnabled(false);
    } else {
        user_->setText(QStringLiteral("guest"));
        password_->setSecret("guest");
        user_->setEnabled(false);
        password_->setEnabled(false);
        guest_->setChecked(true);
        accountRow_->button->setEnabled(true);
    }
}

void NetSourcePage::press(Axis axis, int sign) {
    // Only the first press on an axis takes a speed. If R is held at 64 and L is then pressed, pan
    // stays +64 but the speeds are sent again.
    if (speeds_[axis] == 0) {
        const int speed = axis == kZoom ? zoomSpeed_->value() : panTiltSpeed_->value();
        speeds_[axis] = int8_t(sign * speed);
    }
    // With the slider at 0, the axis stays 0 and nothing is sent.
    if (speeds_[0] || speeds_[1] || speeds_[2]) sendSpeeds();
}

void NetSourcePage::release(Axis axis, int sign) {
    const int moving = speeds_[axis];
    // Only a release in the direction currently moving stops the axis; releasing L while pan is
    // +64 returns without sending.
    if (!(sign > 0 ? moving > 0 : moving < 0)) return;
    speeds_[axis] = 0;
    sendSpeeds();
}

void NetSourcePage::sendSpeeds() {
    uint8_t bytes[3];
    // The bytes follow Axis order: pan, tilt, zoom. The cast keeps the two's-complement pattern,
    // so −64 goes out as 192.
    for (int i = 0; i < 3; ++i)
        bytes[i] = uint8_t(speeds_[i]);
    object<INetSourceSettings>()->CameraControl(1, kPanTiltZoomControl, bytes, 3);
}

void NetSourcePage::testResult(uint32_t message, intptr_t code) {
    // Only the logged-in result of the connection test refreshes the fields; every other message
    // or code is ignored.
    if (message != common::notify::kConnectionTestMessage || code != common::notify::kTestLoggedIn)
        return;
    if (!widget()) return;
    showFormats();
}

void NetSourcePage::showFormats() {
    INetSourceSettings* settings = object<INetSourceSettings>();
    INetSourceAudio* audio = object<INetSourceAudio>();
    if (!settings || !audio) return;
    int32_t channels = 0, rate = 0, bits = 0, audioCodec = 0, width = 0, height = 0, codec = 0;
    uint16_t bitrate = 0;
    audio->GetAudioFormat(&channels, &rate, &bits);
    audio->GetAudioCodec(&audioCodec);
    settings->GetResolution(&height, &width);
    settings->GetVideoCodec(&codec);
    settings->GetBitrate(&bitrate);
    // Channels are read here but not selected.
    selectText(rate_, QString::number(rate));
    selectIndex(bits_, bits == 4 ? 0 : bits / 8);
    selectIndex(audioEncoder_, audioCodec - 1);
    selectText(resolution_, QString::asprintf("%d x %d", width, height));
    selectIndex(videoCoder_, codec - 1);
    bitrate_->setText(QString::number(bitrate));
    // What the streamer reported is what the filter holds: nothing to set.
    for (auto& row : rows_) {
        const QString name = row->button->objectName();
        if (name == QLatin1String("set.videoCoder") || name == QLatin1String("set.bitrate") ||
            name == QLatin1String("set.resolution") || name == QLatin1String("set.audio"))
            row->applied = row->now();
    }
    refreshAll();
}

void NetSourcePage::closing() {
    // A test result still on its way finds no page.
    messages_.reset();
    // A movement still under way ends with its stop.
    if (speeds_[0] || speeds_[1] || speeds_[2]) {
        speeds_ = {};
        sendSpeeds();
    }
    // The account rendering includes the password.
    if (accountRow_) qt::wipe(accountRow_->applied);
    if (password_) password_->wipeText();
    accountRow_ = nullptr;
    // The rows and accountRow_ are dropped together, so no pointer into rows_ outlives them.
    rows_.clear();
}

}  // namespace vtl::netsource
