/*
 * Builds the node dialog's two faces in one QStackedWidget, the manual form at index 0 and the
 * search list with refresh and remote scan at index 1, and keeps both in step with
 * NodeDialogLogic. Plain edits write straight into logic_.values() through member-pointer lambdas.
 * Edits that change other fields (guest, speaker, server type, search row) go through a logic_
 * call, and then showState() redraws every widget from logic_.state(). Search answers arrive
 * through a discovery registration made on the first switch to the search face; confirm() or the
 * destructor releases it. On OK the logic checks the values and fills record_, and the two free
 * functions hand that record to the registry.
 */
#include "manager/ui/node_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vtl::manager::ui {
namespace {

// Texts of the audio column of a search row, picked by SearchRow::audio.
constexpr std::string_view kAudioEnabled = "enabled";
constexpr std::string_view kAudioDisabled = "disabled";
// A scan host shorter than this after trimming is refused before any scan. For example "a.b" (3
// characters) only shows kInvalidAddress.
constexpr int kMinScanAddress = 4;
// Column indexes of the search list. The name column and the spare column are hidden, but the name
// is still stored in its column.
constexpr int kAddressColumn = 0;
constexpr int kAudioColumn = 1;
constexpr int kNameColumn = 2;
constexpr int kSpareColumn = 3;

// Passes the size explicitly because a string_view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Spin box covering the whole 16-bit port range 0…65535, named so the widget can be found by
// object name.
QSpinBox* portBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, 65535);
    return box;
}

// A click on empty space below the rows clears the choice.
class EmptySpaceClicks : public QObject {
  public:
    // Parented to the list, so the filter is deleted together with it.
    EmptySpaceClicks(QTreeWidget* list, std::function<void()> onEmpty)
        : QObject(list), list_(list), onEmpty_(std::move(onEmpty)) {}

  protected:
    // Installed on the viewport, so the event position is already in viewport coordinates, which
    // itemAt expects. Returning false lets the tree handle the press as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!list_->itemAt(mouse->position().toPoint())) onEmpty_();
        }
        return false;
    }

  private:
    QTreeWidget* list_;
    std::function<void()> onEmpty_;
};

}  // namespace

// Adding: the logic starts from nodeDialogDefaults(), and record_ stays default until confirm()
// replaces it with logic_.newRecord().
NodeDialog::NodeDialog(const NodeDialogContext& context, QWidget* parent)
    : QDialog(parent),
      context_(context),
      logic_(context.settings, nodeDialogDefaults(), context.audioHardware) {
    build();
    setWindowTitle(q(context_.texts.text(texts::kAddNodeTitle)));
}

// Modifying: record_ starts as a copy of the node, so fill() changes only what the dialog covers.
// The switch button is hidden, so the search face can't be reached.
NodeDialog::NodeDialog(const NodeDialogContext& context, const NodeRecord& node, int position,
                       QWidget* parent)
    : QDialog(parent),
      context_(context),
      logic_(context.settings, node, position, context.audioHardware, context.audio),
      record_(node) {
    build();
    setWindowTitle(q(context_.texts.text(texts::kModifyNodeMenu)));
    switchButton_->hide();
}

// Releases the discovery registration only if it is still held; confirm() clears registered_ after
// releasing, so there is no second release.
NodeDialog::~NodeDialog() {
    if (registered_ && context_.discovery) context_.discovery->release();
}

// Index 1 is the search face because build() adds it second.
bool NodeDialog::searchFaceShown() const {
    return faces_->currentIndex() == 1;
}

void NodeDialog::build() {
    setObjectName("nodeDialog");
    // Default sink. build() runs in the constructor, so a later setMessageSink() replaces it.
    message_ = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Vantrel"), text);
    };
    auto* layout = new QVBoxLayout(this);
    faces_ = new QStackedWidget(this);
    auto* manual = new QWidget(faces_);
    auto* search = new QWidget(faces_);
    buildManualFace(manual);
    buildSearchFace(search);
    // The order of these two calls fixes the indexes: manual 0, search 1. searchFaceShown() and
    // toggleFace() rely on it.
    faces_->addWidget(manual);
    faces_->addWidget(search);
    layout->addWidget(faces_);

    auto* buttons = new QHBoxLayout;
    switchButton_ = new QPushButton(q(context_.texts.text(texts::kSearchButton)), this);
    switchButton_->setObjectName("switchButton");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("okButton");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("cancelButton");
    buttons->addWidget(switchButton_);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // On the search face this button reads OK (see toggleFace), and clicking it returns to the
    // manual face.
    connect(switchButton_, &QPushButton::clicked, this, [this] { toggleFace(); });
    // OK goes through confirm() so that the check runs before accept().
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Fills every widget from the logic's starting state before the user can edit anything.
    showState();
    resize(kManualSize);
}

void NodeDialog::buildManualFace(QWidget* face) {
    auto* grid = new QGridLayout(face);
    grid->setContentsMargins(0, 0, 0, 0);
    auto line = [face](const char* name) {
        auto* edit = new QLineEdit(face);
        edit->setObjectName(name);
        return edit;
    };
    name_ = line("name");
    address_ = line("address");
    // 253 is the longest text form of a DNS host name.
    address_->setMaxLength(253);
    port_ = portBox(face, "port");
    user_ = line("user");
    password_ = line("password");
    password_->setEchoMode(QLineEdit::Password);
    guest_ = new QCheckBox(QStringLiteral("Guest"), face);
    guest_->setObjectName("guest");
    serverType_ = new QComboBox(face);
    serverType_->setObjectName("serverType");
    for (const ServerType& type : context_.settings.serverTypes.entries())
        serverType_->addItem(QString::fromStdString(type.name));
    frameRate_ = new QComboBox(face);
    frameRate_->setObjectName("frameRate");
    // The list is descending, so combo index i shows rate kFrameRates − i. Index 0 is the highest
    // rate, and that index is what frameRateIndex stores.
    for (int rate = kFrameRates; rate >= 1; --rate)
        frameRate_->addItem(QString::number(rate));
    tcp_ = new QRadioButton(QStringLiteral("TCP"), face);
    tcp_->setObjectName("tcp");
    udp_ = new QRadioButton(QStringLiteral("UDP"), face);
    udp_->setObjectName("udp");
    // All four radio buttons share one parent, where Qt would make them one exclusive set. The two
    // button groups split them into transport and output pairs.
    auto* transport = new QButtonGroup(face);
    transport->addButton(tcp_);
    transport->addButton(udp_);
    mjpeg_ = new QRadioButton(QStringLiteral("MJPEG(Default)"), face);
    mjpeg_->setObjectName("mjpeg");
    rgb24_ = new QRadioButton(QStringLiteral("RGB24"), face);
    rgb24_->setObjectName("rgb24");
    auto* output = new QButtonGroup(face);
    output->addButton(mjpeg_);
    output->addButton(rgb24_);
    micPort_ = portBox(face, "micPort");
    speakerPort_ = portBox(face, "speakerPort");
    channels_ = new QSpinBox(face);
    channels_->setObjectName("channels");
    channels_->setRange(1, kMaxChannels);
    internalCodec_ = new QCheckBox(QStringLiteral("Use Internal Codec"), face);
    internalCodec_->setObjectName("internalCodec");
    speaker_ = new QCheckBox(QStringLiteral("Enable SPK."), face);
    speaker_->setObjectName("enableSpeaker");
    mic_ = new QCheckBox(QStringLiteral("Enable MIC."), face);
    mic_->setObjectName("enableMic");

    auto label = [face](const char* text) { return new QLabel(QString::fromUtf8(text), face); };
    grid->addWidget(label("Node Name"), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(label("Address"), 1, 0);
    grid->addWidget(address_, 1, 1);
    grid->addWidget(label("Port"), 2, 0);
    grid->addWidget(port_, 2, 1);
    grid->addWidget(label("User"), 3, 0);
    grid->addWidget(user_, 3, 1);
    grid->addWidget(label("Password"), 4, 0);
    grid->addWidget(password_, 4, 1);
    grid->addWidget(guest_, 5, 1);
    grid->addWidget(label("Server Type"), 0, 2);
    grid->addWidget(serverType_, 0, 3);
    grid->addWidget(label("Frame Rate"), 1, 2);
    grid->addWidget(frameRate_, 1, 3);
    auto* radios = new QHBoxLayout;
    radios->addWidget(tcp_);
    radios->addWidget(udp_);
    radios->addWidget(mjpeg_);
    radios->addWidget(rgb24_);
    grid->addLayout(radios, 2, 2, 1, 2);
    grid->addWidget(label("MIC Port"), 3, 2);
    grid->addWidget(micPort_, 3, 3);
    grid->addWidget(label("SPK Port"), 4, 2);
    grid->addWidget(speakerPort_, 4, 3);
    grid->addWidget(label("Channel"), 5, 2);
    grid->addWidget(channels_, 5, 3);
    auto* checks = new QHBoxLayout;
    checks->addWidget(internalCodec_);
    checks->addWidget(speaker_);
    checks->addWidget(mic_);
    grid->addLayout(checks, 6, 0, 1, 4);

    // textEdited fires only on user edits, never on setText(), so unlike the other handlers this
    // one needs no showing_ guard.
    auto text = [this](QLineEdit* edit, std::string NodeDialogState::*field) {
        connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& value) {
            logic_.values().*field = value.toStdString();
        });
    };
    text(name_, &NodeDialogState::name);
    text(address_, &NodeDialogState::address);
    text(user_, &NodeDialogState::user);
    text(password_, &NodeDialogState::password);
    // valueChanged also fires for setValue() in showState(), hence the showing_ guard.
    auto number = [this](QSpinBox* box, int NodeDialogState::*field) {
        connect(box, &QSpinBox::valueChanged, this, [this, field](int value) {
            if (!showing_) logic_.values().*field = value;
        });
    };
    number(port_, &NodeDialogState::port);
    number(micPort_, &NodeDialogState::micPort);
    number(speakerPort_, &NodeDialogState::speakerPort);
    auto flag = [this](QCheckBox* box, bool NodeDialogState::*field) {
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!showing_) logic_.values().*field = on;
        });
    };
    // These two are plain flags. The speaker box goes through setEnableSpeaker() below because it
    // changes other state.
    flag(internalCodec_, &NodeDialogState::internalCodec);
    flag(mic_, &NodeDialogState::enableMic);
    // Only the second button of each pair is watched. Checking TCP unchecks UDP, which emits
    // toggled(false) and stores 0, so one handler covers both buttons.
    connect(udp_, &QRadioButton::toggled, this, [this](bool on) {
        if (!showing_) logic_.values().transport = on ? 1 : 0;
    });
    connect(rgb24_, &QRadioButton::toggled, this, [this](bool on) {
        if (!showing_) logic_.values().output = on ? 1 : 0;
    });
    // currentIndexChanged reports −1 when the combo has no current item, and that is not stored.
    connect(frameRate_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!showing_ && index >= 0) logic_.values().frameRateIndex = index;
    });
    // Guest changes whether the account fields are enabled, so the whole state is redrawn.
    connect(guest_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        logic_.setGuest(on);
        showState();
    });
    connect(speaker_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        logic_.setEnableSpeaker(on);
        showState();
    });
    // A server type can change many fields at once, so the whole state is redrawn after
    // chooseServerType().
    connect(serverType_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (showing_) return;
        logic_.chooseServerType(index);
        showState();
    });
}

void NodeDialog::buildSearchFace(QWidget* face) {
    auto* layout = new QVBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QTreeWidget(face);
    list_->setObjectName("searchList");
    list_->setRootIsDecorated(false);
    list_->setColumnCount(4);
    list_->setHeaderLabels({q(context_.texts.text(texts::kIpAddressColumn)),
                            q(context_.texts.text(texts::kAudioColumn)), QString(), QString()});
    list_->setColumnHidden(kNameColumn, true);
    list_->setColumnHidden(kSpareColumn, true);
    layout->addWidget(list_);
    // The top-level index equals the row index in the logic's search list, because showRows()
    // appends rows in order.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        logic_.chooseRow(static_cast<size_t>(list_->indexOfTopLevelItem(item)));
        showState();
    });
    // A click below the last row clears the chosen row both in the logic and in the widget
    // selection.
    list_->viewport()->installEventFilter(new EmptySpaceClicks(list_, [this] {
        logic_.chooseRow(std::nullopt);
        list_->clearSelection();
        showState();
    }));

    auto* refresh = new QPushButton(q(context_.texts.text(texts::kRefreshButton)), face);
    refresh->setObjectName("refreshButton");
    connect(refresh, &QPushButton::clicked, this, [this] { refreshSearch(); });
    layout->addWidget(refresh);

    auto* scan = new QHBoxLayout;
    scanAddress_ = new QLineEdit(face);
    scanAddress_->setObjectName("scanAddress");
    scanAddress_->setMaxLength(253);
    scanPort_ = portBox(face, "scanPort");
    scanPort_->setValue(1852);
    auto* scanButton = new QPushButton(QStringLiteral("Scan"), face);
    scanButton->setObjectName("scanButton");
    connect(scanButton, &QPushButton::clicked, this, [this] { remoteScan(); });
    scan->addWidget(scanAddress_);
    scan->addWidget(scanPort_);
    scan->addWidget(scanButton);
    layout->addLayout(scan);
}

// Sets showing_ for the whole redraw so that the widgets' own signals don't write the values back
// into the logic.
void NodeDialog::showState() {
    showing_ = true;
    const NodeDialogState& s = logic_.state();
    auto setText = [](QLineEdit* edit, const std::string& text) {
        const QString value = QString::fromStdString(text);
        // Only a changed text is set, because setText() moves the cursor and clears the edit's
        // undo history.
        if (edit->text() != value) edit->setText(value);
    };
    setText(name_, s.name);
    setText(address_, s.address);
    setText(user_, s.user);
    setText(password_, s.password);
    port_->setValue(s.port);
    guest_->setChecked(s.guest);
    user_->setEnabled(s.accountEnabled);
    password_->setEnabled(s.accountEnabled);
    micPort_->setValue(s.micPort);
    micPort_->setEnabled(s.micPortEnabled);
    speakerPort_->setValue(s.speakerPort);
    (s.transport == 1 ? udp_ : tcp_)->setChecked(true);
    udp_->setEnabled(s.udpEnabled);
    (s.output == 1 ? rgb24_ : mjpeg_)->setChecked(true);
    mjpeg_->setEnabled(s.outputEnabled);
    rgb24_->setEnabled(s.outputEnabled);
    frameRate_->setCurrentIndex(s.frameRateIndex);
    frameRate_->setEnabled(s.frameRateEnabled);
    internalCodec_->setChecked(s.internalCodec);
    internalCodec_->setVisible(s.internalCodecShown);
    speaker_->setChecked(s.enableSpeaker);
    speaker_->setEnabled(s.speakerBoxEnabled);
    mic_->setChecked(s.enableMic);
    mic_->setEnabled(s.micBoxEnabled);
    serverType_->setCurrentIndex(s.serverType);
    serverType_->setEnabled(!s.serverTypeLocked);
    channels_->setValue(s.channels);
    channels_->setEnabled(s.channelEnabled);
    showing_ = false;
}

void NodeDialog::showRows() {
    const auto& rows = logic_.searchList().rows();
    // Rows are only ever appended between clears.
    for (int i = list_->topLevelItemCount(); i < static_cast<int>(rows.size()); ++i) {
        const SearchRow& row = rows[size_t(i)];
        auto* item = new QTreeWidgetItem(list_);
        item->setText(kAddressColumn, QString::fromStdString(row.address));
        item->setText(kAudioColumn, q(row.audio ? kAudioEnabled : kAudioDisabled));
        item->setText(kNameColumn, QString::fromStdString(row.name));
    }
}

void NodeDialog::onAnswer(const LumoRecord& answer) {
    // The list is redrawn only when addAnswer() reports that the answer changed it.
    if (logic_.addAnswer(answer)) showRows();
}

// Going back to the manual face restores the button text and size. Going to the search face
// registers once for answers. If already registered, or with no discovery, it clears the list and
// searches again.
void NodeDialog::toggleFace() {
    if (searchFaceShown()) {
        faces_->setCurrentIndex(0);
        switchButton_->setText(q(context_.texts.text(texts::kSearchButton)));
        resize(kManualSize);
        return;
    }
    faces_->setCurrentIndex(1);
    switchButton_->setText(q(context_.texts.text(texts::kOkButton)));
    resize(kSearchSize);
    if (registered_ || !context_.discovery) {
        refreshSearch();
        return;
    }
    // registered_ is true only on kLumoOk. On failure no search starts, and the next switch to
    // this face tries to register again.
    registered_ = context_.discovery->registerForAnswers(
                      [this](const LumoRecord& answer) { onAnswer(answer); }) == kLumoOk;
    if (registered_) context_.discovery->search(-1);
}

void NodeDialog::refreshSearch() {
    // Both lists are cleared together so the count-based append in showRows() stays in step.
    logic_.searchList().clear();
    list_->clear();
    if (context_.discovery) context_.discovery->search(-1);
}

void NodeDialog::remoteScan() {
    const std::string host = scanAddress_->text().trimmed().toStdString();
    if (host.size() < kMinScanAddress) {
        say(texts::kInvalidAddress);
        return;
    }
    if (!context_.discovery) return;
    // Only kLumoBadHost gets a message; any other result is silent, and answers come back through
    // onAnswer().
    if (context_.discovery->remoteScan(host, scanPort_->value()) == kLumoBadHost)
        say(texts::kInvalidHostName);
}

void NodeDialog::say(const Text& text) {
    message_(q(context_.texts.text(text)));
}

// Maps the field named by a failed check to its widget. NodeField::None gives null, and then no
// focus moves.
QWidget* NodeDialog::fieldWidget(NodeField field) const {
    switch (field) {
        case NodeField::Name:
            return name_;
        case NodeField::Address:
            return address_;
        case NodeField::Port:
            return port_;
        case NodeField::User:
            return user_;
        case NodeField::Password:
            return password_;
        case NodeField::None:
            break;
    }
    return nullptr;
}

void NodeDialog::confirm() {
    // Back on the manual face first, so the field the check may focus is visible.
    if (searchFaceShown()) toggleFace();
    const NodeCheck check = logic_.check();
    if (!check.ok) {
        say(check.message);
        if (QWidget* field = fieldWidget(check.focus)) field->setFocus();
        return;
    }
    // When adding, the record is built fresh. When modifying, fill() writes into the copy of the
    // node made in the constructor.
    if (logic_.mode() == NodeDialogLogic::Mode::Add) record_ = logic_.newRecord();
    logic_.fill(record_);
    // Releases here and clears the flag so the destructor does not release again.
    if (registered_ && context_.discovery) context_.discovery->release();
    registered_ = false;
    accept();
}

// Returns nullopt on Cancel; otherwise it returns the registry's result of adding the filled
// record.
std::optional<RegistryResult> addNodeWithDialog(QWidget* parent, const NodeDialogContext& context,
                                                NodeRegistry& registry) {
    NodeDialog dialog(context, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return registry.add(dialog.record());
}

std::optional<RegistryResult> modifyNodeWithDialog(QWidget* parent,
                                                   const NodeDialogContext& context,
                                                   NodeRegistry& registry, int position) {
    // Checks the position before at(); an out-of-range position opens no dialog.
    if (position < 0 || position >= registry.nodes().count()) return std::nullopt;
    NodeDialog dialog(context, registry.nodes().at(position).record, position, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return registry.modify(position, dialog.record());
}

}  // namespace vtl::manager::ui
