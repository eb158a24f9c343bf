/*
 * The main window of the manager: it creates the hosted controls and their pane frames, lays out
 * the control bar and side panel, and connects them to the pane pool, node registry and recording
 * manager. It also acts as their PaneHost, TimerService and RecordingHost. The constructor's order
 * matters: the node file fills screen_ and nodes_, the controls are created, the pool is built
 * from their dispatches, then the registry and the recording manager that the pool's callbacks
 * forward to. The pool and recording start only after the widgets exist. A close passes the login
 * gate, then stops timers, recording and panes before the final save; the destructor then releases
 * recording, pool and controls in that order.
 */
#include "manager/ui/main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#include "manager/core/pane_controls.h"
#include "manager/core/startup.h"
#include "manager/core/window_texts.h"
#include "manager/ui/about_box.h"
#include "manager/ui/node_tree_view.h"
#include "manager/ui/owner_menu.h"
#include "manager/ui/pane_frame.h"

namespace vtl::manager::ui {
namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
// Copies the core rectangle field by field, so a Rect {10, 20, 320, 240} becomes a QRect at (10,
// 20) that is 320 by 240.
QRect qrect(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Labels of the split-mode buttons: the number of panes.
constexpr std::array<const char*, 7> kModeLabels{"1", "4", "7", "9", "10", "13", "16"};
// Thickness in pixels of each of the four bars that outline the selected pane.
constexpr int kFrameBar = 2;

// Turns on background filling, because without it the palette's Window colour is not painted on a
// child widget; the text colour defaults to white.
void paint(QWidget* widget, const QColor& background, const QColor& text = Qt::white) {
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    widget->setPalette(p);
}

}  // namespace

// Tab pages sit above an OK/Cancel box, and OK goes to the overridden accept() so that any page
// can keep the dialog open.
SystemSettingsDialog::SystemSettingsDialog(QWidget* parent)
    : QDialog(parent), pages_(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("System Setting"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SystemSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SystemSettingsDialog::reject);
    layout->addWidget(buttons);
}

// A page added without an apply callback is shown but never asked; callbacks are run in the order
// their pages were added.
void SystemSettingsDialog::addPage(QWidget* page, const QString& title,
                                   std::function<bool()> apply) {
    pages_->addTab(page, title);
    if (apply) applies_.emplace_back(page, std::move(apply));
}

// Each page's apply runs in order, and the first one that answers false brings its tab forward and
// keeps the dialog open. Pages before it have already applied and are not rolled back: with pages
// A then B and B failing, A's changes stay and the dialog shows B.
void SystemSettingsDialog::accept() {
    for (const auto& [page, apply] : applies_) {
        if (!apply()) {
            pages_->setCurrentWidget(page);
            return;
        }
    }
    QDialog::accept();
}

int SystemSettingsDialog::pageCount() const {
    return pages_->count();
}

// The initialiser list reads the settings file and opens the node file with its key file; load
// then fills screen_ and nodes_, which everything built below reads.
MainWindow::MainWindow(MainWindowOptions options, TextLookup& texts)
    : options_(std::move(options)),
      texts_(texts),
      settings_(Settings::load(options_.files.settings())),
      nodeFile_(options_.files.nodeFile(), options_.files.keyFile()) {
    nodeFile_.load(screen_, nodes_);
    setWindowTitle(qs(mainWindowTitle()));
    paint(this, QColor(0x30, 0x34, 0x3c));
    // The window is fixed to the skin size from the settings; leaveFullScreen reapplies the same
    // size.
    setFixedSize(int(settings_.width), int(settings_.height));

    // A black backdrop behind the video area; like every widget in chrome_, it is hidden in full
    // screen.
    auto* video = new QWidget(this);
    video->setGeometry(qrect(kVideoArea));
    paint(video, Qt::black);
    chrome_.append(video);

    createControls();
    PoolOptions poolOptions;
    poolOptions.audioHardware = options_.audio;
    poolOptions.skin = {int(settings_.width), int(settings_.height)};
    // A pool index whose control could not be created keeps an empty pointer here.
    std::array<com::ComPtr<com::Dispatch>, kPoolSize> dispatches;
    for (int i = 0; i < kPoolSize; ++i)
        if (controls_[size_t(i)]) dispatches[size_t(i)] = controls_[size_t(i)]->dispatch();
    // The window gives itself as pane host and timer service, and the pool keeps them as
    // references, so the pool has to go before the window does; the destructor resets it
    // explicitly.
    PaneHost& host = *this;
    TimerService& timers = *this;
    pool_ = std::make_unique<PanePool>(std::move(dispatches), nodes_, screen_, settings_, texts_,
                                       host, timers, poolOptions);
    // The registry's save callback calls save() with its default kind.
    registry_ = std::make_unique<NodeRegistry>(
        nodes_, *pool_, [this](const NodeList&) { return save(); }, texts_);
    RecordingHost& recordingHost = *this;
    recording_ = std::make_unique<RecordingManager>(*pool_, nodes_, screen_, settings_, texts_,
                                                    common::loadDriveMap(), recordingHost);
    recording_->setRecordingRoot(settings_.saveFolder);
    recording_->setReservationFile(options_.files.reservations());
    // The pool's segment and schedule timers drive the recording manager, and it also receives
    // control events, lost panes and restart requests through these callbacks.
    recording_->saveNodeFile = [this] { save(); };
    pool_->onSegmentTimer = [this] { recording_->rotateSegments(); };
    pool_->onScheduleTimer = [this] { recording_->runAllSchedules(); };
    pool_->onControlEvent = [this](int i, int32_t dispid, std::span<const com::Variant> args) {
        recording_->controlEvent(i, dispid, args);
    };
    pool_->onPaneLost = [this](int slot) { recording_->paneLost(slot); };
    pool_->restartRecording = [this](int slot) { return recording_->restartPaneRecording(slot); };

    // Four bars, in the order top, bottom, left, right, stay hidden until showSelectionFrame
    // places them.
    for (int i = 0; i < 4; ++i) {
        frameBars_[size_t(i)] = new QWidget(this);
        paint(frameBars_[size_t(i)], QColor(0xff, 0xd0, 0x00));
        frameBars_[size_t(i)]->hide();
    }
    buildControlBar();
    buildSidePanel();

    // This is set only here because timeBar_ is created in buildSidePanel.
    pool_->onTimeText = [this](const std::string& t) { timeBar_->setText(qs(t)); };
    for (int i = 0; i < kPoolSize; ++i) {
        if (!controls_[size_t(i)]) continue;
        // Events are dropped once closing_ is set. A video size change is recognised by a
        // different id for each kind of control: the MPEG-4 viewer's event dispid or the
        // receiver's constant. In mode 1 the layout is redone so the single pane fits the new
        // size. Only indices below 2 * kPositions have a frame whose drag state is updated.
        controls_[size_t(i)]->listen([this, i](int32_t dispid, std::span<const com::Variant> args) {
            if (closing_) return;
            pool_->controlEvent(i, dispid, args);
            const bool sizeChanged = kindOfIndex(i) == PaneKind::Mpeg4
                                         ? dispid == viewer_ids::event::VideoSizeChanged.dispid
                                         : dispid == receiver_ids::event::VideoSizeChanged;
            if (sizeChanged && pool_->mode() == 1) pool_->layout(1);
            if (i < 2 * kPositions) frames_[size_t(i)]->setDraggable(pool_->running(i));
        });
    }
    // The pool and recording start only after every callback and button is in place; the REC
    // button then mirrors screen_.recordSwitch.
    pool_->start();
    recording_->start();
    recordButton_->setChecked(screen_.recordSwitch != 0);
    for (int slot = 0; slot < 2 * kPositions; ++slot)
        frames_[size_t(slot)]->setDraggable(pool_->running(slot));
    centre();
    // A geometry change on any screen, and any screen being added or removed, leads to
    // displaysChanged; a newly added screen is watched as well.
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &MainWindow::displaysChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        displaysChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &MainWindow::displaysChanged);
    // With the full-screen lock on, the switch is put off until the event loop runs, after the
    // constructor has returned.
    if (screen_.lockFullScreen) QTimer::singleShot(0, this, [this] { enterFullScreen(); });
}

// closing_ stops late control events, and stopping the timers keeps timerFired from reaching a
// pool that is being destroyed. The recording manager holds the pool, so it is released first.
MainWindow::~MainWindow() {
    closing_ = true;
    for (auto& [id, timer] : timers_)
        timer->stop();
    // The controls go before the frames that hold their windows.
    recording_.reset();
    pool_.reset();
    for (auto& c : controls_)
        c.reset();
}

QString MainWindow::text(const Text& t) const {
    return qs(texts_.text(t));
}

// There are 2 * kPositions frames. A click selects a pane, a double click toggles it and checks
// the button for the resulting mode (mode m is button m - 1), and a dropped channel is put at the
// position that shows the slot.
void MainWindow::createControls() {
    for (int slot = 0; slot < 2 * kPositions; ++slot) {
        auto* frame = new PaneFrame(slot, this);
        frame->hide();
        frames_[size_t(slot)] = frame;
        connect(frame, &PaneFrame::clicked, this, [this](int s) { pool_->select(s); });
        connect(frame, &PaneFrame::doubleClicked, this, [this](int s) {
            pool_->togglePane(s);
            modeButtons_[size_t(pool_->mode() - 1)]->setChecked(true);
        });
        connect(frame, &PaneFrame::menuRequested, this, &MainWindow::openPaneMenu);
        connect(frame, &PaneFrame::messageClicked, this,
                [this](int s) { pool_->cancelReconnect(s); });
        connect(frame, &PaneFrame::channelDropped, this, [this](int s, int node, int channel) {
            pool_->putOnScreen(node, channel, PutSource::Drop, positionOfSlot(s));
            frames_[size_t(s)]->setDraggable(pool_->running(s));
        });
    }
    // Only the first kPositions frames get a record indicator, a child of the frame.
    for (int p = 0; p < kPositions; ++p) {
        indicators_[size_t(p)] = new QWidget(frames_[size_t(p)]);
        paint(indicators_[size_t(p)], QColor(0xc0, 0x00, 0x00));
        indicators_[size_t(p)]->hide();  // shown while the pane records
    }
    // The pane kind of each pool index chooses between the viewer class and the receiver class.
    for (int i = 0; i < kPoolSize; ++i) {
        const PaneKind kind = kindOfIndex(i);
        const std::string& id =
            kind == PaneKind::Mpeg4 ? options_.viewerClass : options_.receiverClass;
        auto control = std::make_unique<qt::HostedControl>();
        std::string error;
        // The pool treats a missing class like a control that fails to start,
        // and names it when a channel needs it.
        if (!control->create(id, &error)) continue;
        // Indices below 2 * kPositions get a window inside their frame; the rest get hidden
        // windows. A control with no window is logged to stderr, left null and destroyed at the
        // end of the iteration.
        bool windowed = false;
        if (i < 2 * kPositions) {
            if (QWidget* w = control->createWindow(frames_[size_t(i)])) {
                frames_[size_t(i)]->setControlWidget(w);
                windowed = true;
            }
        } else {
            windowed = control->createHidden();
        }
        if (!windowed) {
            std::fprintf(stderr, "Vantrel: control %d of \"%s\" has no window\n", i, id.c_str());
            continue;
        }
        controls_[size_t(i)] = std::move(control);
    }
}

// Every button is 28 pixels high, takes no focus and joins chrome_. The top row steps 44 pixels
// from x = 46: mode 1 is at 46, mode 7 at 310, and "Set" (step 14) at 662.
void MainWindow::buildControlBar() {
    auto button = [this](const QString& label, const Text& tip, int x, int y, int w = 40) {
        auto* b = new QPushButton(label, this);
        b->setGeometry(x, y, w, 28);
        b->setToolTip(text(tip));
        b->setFocusPolicy(Qt::NoFocus);
        chrome_.append(b);
        return b;
    };
    for (int m = 1; m <= 7; ++m) {
        QPushButton* b =
            button(kModeLabels[size_t(m - 1)], texts::kModeTips[m - 1], 46 + 44 * (m - 1), 14);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        // pool_ already exists here, so the button for the pool's loaded mode starts checked.
        b->setChecked(m == pool_->mode());
        modeButtons_[size_t(m - 1)] = b;
        connect(b, &QPushButton::clicked, this, [this, m] { setMode(m); });
    }
    connect(button(QStringLiteral("[ ]"), texts::kExpandFullScreen, 46 + 44 * 7, 14),
            &QPushButton::clicked, this, &MainWindow::enterFullScreen);
    connect(button(QStringLiteral("Cap"), texts::kShowHideCaption, 46 + 44 * 8, 14),
            &QPushButton::clicked, this, [this] { pool_->toggleCaptions(); });
    connect(button(QStringLiteral("SPK"), texts::kSpeakerOnOff, 46 + 44 * 9, 14),
            &QPushButton::clicked, this, [this] { pool_->toggleMute(); });
    button(QStringLiteral("MIC"), texts::kMicOnOff, 46 + 44 * 10, 14)->setEnabled(false);
    recordButton_ = button(QStringLiteral("REC"), texts::kRecordSwitch, 46 + 44 * 11, 14);
    recordButton_->setCheckable(true);
    // The recording manager decides the switch, so the button reads screen_.recordSwitch back
    // rather than keeping its own toggled state.
    connect(recordButton_, &QPushButton::clicked, this, [this] {
        recording_->toggleRecordSwitch();
        recordButton_->setChecked(screen_.recordSwitch != 0);
    });
    connect(button(QStringLiteral("Play"), texts::kRunPlayback, 46 + 44 * 12, 14),
            &QPushButton::clicked, this, [this] {
                if (passGate()) emit playbackRequested();
            });
    connect(button(QStringLiteral("Cam"), texts::kCameraControl, 46 + 44 * 13, 14),
            &QPushButton::clicked, this, &MainWindow::cameraControlPressed);
    connect(button(QStringLiteral("Set"), texts::kSystemSetting, 46 + 44 * 14, 14),
            &QPushButton::clicked, this, &MainWindow::openSystemSettings);
    // The camera buttons form a second row at y = 54, 42 pixels wide on a 45-pixel step, so camera
    // 16 sits at 46 + 45 * 15 = 721. Each tip is looked up from kFirstCameraButton + k - 1 and
    // falls back to the built-in "CameraNN" text.
    for (int k = 1; k <= 16; ++k) {
        // "Camera01" … "Camera16" are never replaced by a language file.
        char builtin[16];
        std::snprintf(builtin, sizeof builtin, "Camera%02d", k);
        // Two digits and the terminating zero fit these four bytes.
        char label[4];
        std::snprintf(label, sizeof label, "%02d", k);
        QPushButton* b =
            button(QString::fromLatin1(label), Text{texts::kFirstCameraButton + k - 1, builtin},
                   46 + 45 * (k - 1), 54, 42);
        // The registry maps the camera number to a position and channel. When there is none, a
        // non-empty message is shown, and an empty message means nothing is shown.
        connect(b, &QPushButton::clicked, this, [this, k] {
            std::string message;
            if (const auto choice = registry_->cameraNumber(k, &message)) {
                pool_->putOnScreen(choice->position, choice->channel, PutSource::CameraButton);
            } else if (!message.empty()) {
                QMessageBox::information(this, QStringLiteral("Vantrel"), qs(message));
            }
        });
    }
}

// The side panel starts 14 pixels right of the video area and stops 14 pixels from the window's
// edge.
void MainWindow::buildSidePanel() {
    const int x = kVideoArea.right() + 14, w = width() - x - 14;
    tree_ = new NodeTreeView(*registry_, texts_, this);
    tree_->setGeometry(x, kVideoArea.y, w, 330);
    tree_->rebuild();
    chrome_.append(tree_);
    connect(tree_, &NodeTreeView::channelActivated, this, [this](int node, int channel) {
        pool_->putOnScreen(node, channel, PutSource::DoubleClick);
    });
    connect(tree_, &NodeTreeView::channelClicked, this, [this](int node, int channel, bool shown) {
        // Channels are 1-based. A click on a channel that is on screen selects its slot, and any
        // other click passes -1, which clears the selection.
        const int slot = shown ? nodes_.at(node).record.viewSlot[size_t(channel - 1)] : -1;
        pool_->select(slot);
    });
    connect(tree_, &NodeTreeView::disconnectRequested, this, [this](int node, int channel) {
        // Only a view slot inside the pool's range is disconnected.
        const int index = nodes_.at(node).record.viewSlot[size_t(channel - 1)];
        if (index >= 0 && index < kPoolSize) recording_->disconnect(index);
    });
    connect(tree_, &NodeTreeView::recordingCommand, this, &MainWindow::channelRecordingCommand);
    // A pane dragged onto the tree is disconnected only when it is a visible slot that is running.
    connect(tree_, &NodeTreeView::paneDropped, this, [this](int slot) {
        if (slot >= 0 && slot < 2 * kPositions && pool_->running(slot))
            recording_->disconnect(slot);
    });
    // After a toggle, all four switches are read back from the pool so the tree shows the pool's
    // state.
    connect(tree_, &NodeTreeView::captionSwitchToggled, this, [this](int which) {
        pool_->toggleCaptionSwitch(static_cast<CaptionSwitch>(which));
        std::array<bool, 4> on{};
        for (int i = 0; i < 4; ++i)
            on[size_t(i)] = pool_->captionSwitch(static_cast<CaptionSwitch>(i));
        tree_->setCaptionSwitches(on);
    });
    connect(tree_, &NodeTreeView::infoTextChanged, this,
            [this](const QString& t) { info_->setText(t); });
    connect(tree_, &NodeTreeView::modifyRequested, this, &MainWindow::modifyNodeRequested);
    {
        // Gives the tree the pool's initial caption switches.
        std::array<bool, 4> on{};
        for (int i = 0; i < 4; ++i)
            on[size_t(i)] = pool_->captionSwitch(static_cast<CaptionSwitch>(i));
        tree_->setCaptionSwitches(on);
    }

    treeButtons_ = new QWidget(this);
    treeButtons_->setGeometry(x, kVideoArea.y + 336, w, 30);
    chrome_.append(treeButtons_);
    // The three buttons share the width less two 4-pixel gaps: with w = 200, bw = 64 and the
    // buttons sit at x = 0, 68 and 136.
    const int bw = (w - 8) / 3;
    auto* add = new QPushButton(QStringLiteral("Add"), treeButtons_);
    add->setGeometry(0, 0, bw, 28);
    add->setToolTip(text(texts::kAddNodeTip));
    connect(add, &QPushButton::clicked, this, &MainWindow::addNodeRequested);
    auto* del = new QPushButton(QStringLiteral("Del"), treeButtons_);
    del->setGeometry(bw + 4, 0, bw, 28);
    del->setToolTip(text(texts::kDeleteNodeTip));
    connect(del, &QPushButton::clicked, tree_, &NodeTreeView::deleteCurrentNode);
    auto* reconf = new QPushButton(QStringLiteral("Reconf"), treeButtons_);
    reconf->setGeometry(2 * (bw + 4), 0, bw, 28);
    reconf->setToolTip(text(texts::kEditNodeTip));
    connect(reconf, &QPushButton::clicked, this, [this] {
        if (const int position = tree_->currentNode(); position >= 0)
            emit modifyNodeRequested(position);
    });

    // Three status fields take the tree's place while the camera panel is up.
    statusFields_ = new QWidget(this);
    // 366 pixels covers the tree (330), the gap (6) and the button row (30).
    statusFields_->setGeometry(x, kVideoArea.y, w, 366);
    auto* status = new QVBoxLayout(statusFields_);
    for (int i = 0; i < 3; ++i) {
        auto* field = new QLabel(statusFields_);
        paint(field, QColor(0x10, 0x10, 0x10));
        status->addWidget(field);
    }
    // statusFields_ and cameraPanel_ are left out of chrome_, so they are shown and hidden on
    // their own.
    statusFields_->hide();

    info_ = new QLabel(this);
    info_->setGeometry(x, kVideoArea.y + 372, w, 60);
    paint(info_, QColor(0x10, 0x10, 0x10));
    info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chrome_.append(info_);

    cameraPanel_ = new QLabel(this);
    cameraPanel_->setGeometry(x, kVideoArea.y + 438, w, 150);
    paint(cameraPanel_, QColor(0x18, 0x20, 0x30));
    cameraPanel_->setAlignment(Qt::AlignCenter);
    cameraPanel_->hide();

    // The time bar runs the width of the video area, 12 pixels below it.
    timeBar_ = new QLabel(this);
    timeBar_->setGeometry(kVideoArea.x, kVideoArea.bottom() + 12, kVideoArea.width, 24);
    paint(timeBar_, QColor(0x10, 0x10, 0x10), QColor(0x80, 0xff, 0x80));
    timeBar_->setAlignment(Qt::AlignCenter);
    chrome_.append(timeBar_);
}

// ---- PaneHost ------------------------------------------------------------------

void MainWindow::placePane(int slot, const Rect& rect) {
    // Only frame slots have geometry; hidden pool indices are ignored.
    if (slot < 2 * kPositions) frames_[size_t(slot)]->setGeometry(qrect(rect));
}

void MainWindow::showPane(int slot, bool shown) {
    if (slot >= 2 * kPositions) return;
    frames_[size_t(slot)]->setVisible(shown);
    // Raising keeps a newly shown frame above frames it overlaps.
    if (shown) frames_[size_t(slot)]->raise();
}

// The indicator is a child of the frame, so the window-based rectangle is moved by the frame's
// current top-left into the frame's coordinates. Only slots below kPositions have an indicator.
void MainWindow::placeIndicator(int slot, const Rect& rect) {
    const QRect pane = frames_[size_t(slot)]->geometry();
    indicators_[size_t(slot)]->setGeometry(qrect(rect).translated(-pane.topLeft()));
}

// With r at (100, 50), 320 by 240, the top bar is (100, 50, 320, 2), the bottom bar starts at y =
// 50 + 239 - 2 + 1 = 288, the left bar is (100, 50, 2, 240), and the right bar starts at x = 100 +
// 319 - 2 + 1 = 418.
void MainWindow::showSelectionFrame(std::optional<Rect> pane) {
    if (!pane) {
        for (QWidget* bar : frameBars_)
            bar->hide();
        return;
    }
    const QRect r = qrect(*pane);
    frameBars_[0]->setGeometry(r.left(), r.top(), r.width(), kFrameBar);
    frameBars_[1]->setGeometry(r.left(), r.bottom() - kFrameBar + 1, r.width(), kFrameBar);
    frameBars_[2]->setGeometry(r.left(), r.top(), kFrameBar, r.height());
    frameBars_[3]->setGeometry(r.right() - kFrameBar + 1, r.top(), kFrameBar, r.height());
    for (QWidget* bar : frameBars_) {
        bar->show();
        bar->raise();
    }
}

// Joining the top and bottom bars gives back the whole outlined rectangle; it is empty while the
// frame is hidden.
QRect MainWindow::selectionFrame() const {
    if (!frameBars_[0]->isVisible()) return {};
    return frameBars_[0]->geometry().united(frameBars_[1]->geometry());
}

void MainWindow::selectionChanged(int slot, int nodePosition, bool guest) {
    // The camera control panel itself comes with the camera-control part.
    if (slot < 0 || !nodes_.valid(nodePosition)) {
        cameraPanel_->hide();
        return;
    }
    // Panes below kFirstMjpegPane show the bitrate text and later panes show the quality text; the
    // panel stays hidden in full screen.
    cameraPanel_->setText(
        QStringLiteral("%1\n%2")
            .arg(slot < kFirstMjpegPane ? text(texts::kSetBitrate) : text(texts::kSetQuality))
            .arg(guest ? QStringLiteral("(guest)") : QString()));
    if (!isFullScreen()) cameraPanel_->show();
    info_->setText(qs(registry_->infoText(nodePosition)));
}

// The message rectangle is converted into the frame's coordinates. pool_ is tested for null so
// calls that come while it is empty do not read it.
void MainWindow::showPaneMessage(int slot, const Rect& area, const std::string& message) {
    if (slot >= 2 * kPositions) return;
    PaneFrame* frame = frames_[size_t(slot)];
    frame->showMessage(qs(message), qrect(area).translated(-frame->geometry().topLeft()));
    frame->setDraggable(pool_ && pool_->running(slot));
}

void MainWindow::refreshNode(int nodePosition) {
    // tree_ is null until buildSidePanel runs, which is after the pool has been built.
    if (tree_) tree_->refreshNode(nodePosition);
}

void MainWindow::messageBox(const std::string& message, const std::string& caption) {
    QMessageBox::warning(this, qs(caption), qs(message));
}

// ---- TimerService ---------------------------------------------------------------

void MainWindow::start(int id, int periodMs) {
    // One QTimer per id is created on first use and then reused, so starting it again only changes
    // its period.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { pool_->timerFired(id); });
    }
    timer->start(periodMs);
}

void MainWindow::stop(int id) {
    if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

// post runs the timer handler once on the next event loop pass; by then pool_ may already have
// been reset, which is why it is tested.
void MainWindow::post(int id) {
    QTimer::singleShot(0, this, [this, id] {
        if (pool_) pool_->timerFired(id);
    });
}

// ---- commands ---------------------------------------------------------------------

void MainWindow::setMode(int mode) {
    // The checked button follows the mode the pool reports after layout, not the mode that was
    // asked for.
    pool_->layout(mode);
    modeButtons_[size_t(pool_->mode() - 1)]->setChecked(true);
}

// Slots below kPositions are their own positions. Any other slot is looked up with slotAt, and -1
// means it is at no position.
int MainWindow::positionOfSlot(int slot) const {
    if (slot < kPositions) return slot;
    for (int p = 0; p < kPositions; ++p)
        if (pool_->slotAt(p) == slot) return p;
    return -1;
}

// Swapping the tree out for the status fields is free, but swapping it back needs the login gate.
void MainWindow::cameraControlPressed() {
    if (!statusFields_->isVisible()) {
        tree_->hide();
        treeButtons_->hide();
        statusFields_->show();
        return;
    }
    if (!passGate()) return;
    statusFields_->hide();
    tree_->show();
    treeButtons_->show();
}

void MainWindow::openSystemSettings() {
    // The signal goes out before the dialog is built; settingsPages adds the pages, and with no
    // pages no dialog opens.
    if (!passGate()) return;
    emit systemSettingsRequested();
    SystemSettingsDialog dialog(this);
    if (settingsPages) settingsPages(dialog);
    if (dialog.pageCount() > 0) dialog.exec();
}

// options_.display is 1-based. Zero or a display that does not exist uses the primary screen, so
// display 2 on a one-screen system gives index 1, which is out of range. With no screen at all,
// the window's own size is used.
QRect MainWindow::screenRect() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int index = int(options_.display) - 1;
    QScreen* screen =
        index >= 0 && index < screens.size() ? screens[index] : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, width(), height());
}

// On a screen from x 0 to 1919 with a 1280-wide window, x = (0 + 1919 + 1 - 1280) / 2 = 320.
void MainWindow::centre() {
    const QRect m = screenRect();
    move((m.left() + m.right() + 1 - width()) / 2, (m.top() + m.bottom() + 1 - height()) / 2);
}

// Signals that arrive together, such as several screens changing geometry at once, lead to a
// single relayout on the next event loop pass.
void MainWindow::displaysChanged() {
    if (relayoutPending_) return;
    relayoutPending_ = true;
    QTimer::singleShot(0, this, [this] {
        relayoutPending_ = false;
        if (pool_->fullScreen()) {
            const QRect m = screenRect();
            setGeometry(m);
            pool_->setFullScreen(Size{m.width(), m.height()});
        } else {
            centre();
            pool_->layout(pool_->mode());
        }
    });
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu deletes itself when it closes.
    auto* menu = new OwnerMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addItem(QStringLiteral("About")), &QAction::triggered, this,
            [this] { showAboutBox(this); });
    menu->popup(event->globalPos());
}

// The fixed-size limits must be lifted first, or setGeometry would be held to the skin size. The
// window handle is moved to the screen under the target's centre before showFullScreen, and the
// pool lays its panes out for the new size.
void MainWindow::enterFullScreen() {
    if (pool_->fullScreen()) return;
    normalGeometry_ = geometry();
    for (QWidget* w : chrome_)
        w->hide();
    statusFields_->hide();
    cameraPanel_->hide();
    const QRect m = screenRect();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(m);
    if (QWindow* handle = windowHandle()) handle->setScreen(QGuiApplication::screenAt(m.center()));
    showFullScreen();
    pool_->setFullScreen(Size{m.width(), m.height()});
}

// The fixed skin size comes back with the chrome; statusFields_ and cameraPanel_ stay hidden until
// shown again by the camera button or a selection.
void MainWindow::leaveFullScreen() {
    if (!pool_->fullScreen()) return;
    showNormal();
    setFixedSize(int(settings_.width), int(settings_.height));
    for (QWidget* w : chrome_)
        w->show();
    pool_->setFullScreen(std::nullopt);
    centre();
    // Once more when the platform has given the window its frame back.
    QTimer::singleShot(0, this, [this] { centre(); });
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape only leaves full screen; every other key goes to the default handler.
    if (event->key() == Qt::Key_Escape && pool_->fullScreen()) {
        leaveFullScreen();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::openPaneMenu(int slot, const QPoint& globalPos) {
    // Any earlier pane menu is deleted, so only one is kept at a time.
    delete paneMenu_;
    auto* menu = new OwnerMenu(this);
    paneMenu_ = menu;
    const bool full = pool_->fullScreen();
    const Node* node = pool_->pane(slot).node;
    if (node) menu->addTitle(qs(displayName(node->record)));
    if (full) {
        connect(menu->addItem(text(texts::kNormalScreen)), &QAction::triggered, this,
                &MainWindow::leaveFullScreen);
        // The label shows the action the toggle will take, based on the current lock.
        connect(menu->addItem(screen_.lockFullScreen ? text(texts::kUnlockFullScreen)
                                                     : text(texts::kLockFullScreen)),
                &QAction::triggered, this, [this] { pool_->toggleFullScreenLock(); });
    }
    // Recording, microphone and external-device entries arrive with their parts.
    if (settings_.enableAudioConsole) menu->addItem(text(texts::kQuickRec))->setEnabled(false);
    if (settings_.enableExternalDevice) menu->addItem(text(texts::kExtControl))->setEnabled(false);
    if (full) {
        OwnerMenu* audio = menu->addSubMenu(QStringLiteral("Audio Info."));
        audio->addItem(QStringLiteral("MIC. On"))->setEnabled(false);
        connect(
            audio->addItem(pool_->muted() ? QStringLiteral("SPK. On") : QStringLiteral("SPK. Off")),
            &QAction::triggered, this, [this] { pool_->toggleMute(); });
    }
    for (const Text& t : {texts::kStartRecording, texts::kEditRecordSchedule})
        menu->addItem(text(t))->setEnabled(false);
    // The web view and disconnect entries are enabled only when the pane shows a node.
    QAction* web = menu->addItem(text(texts::kWebView));
    web->setEnabled(node != nullptr);
    connect(web, &QAction::triggered, this, [this, slot] { openWebView(slot); });
    OwnerMenu* captions = menu->addSubMenu(text(texts::kCaptionMenu));
    const std::array<Text, 4> switches{texts::kCaptionFps, texts::kCaptionChannel,
                                       texts::kCaptionVideoSize, texts::kCaptionEvent};
    for (size_t i = 0; i < switches.size(); ++i) {
        QAction* a = captions->addItem(text(switches[i]));
        a->setCheckable(true);
        a->setChecked(pool_->captionSwitch(static_cast<CaptionSwitch>(i)));
        connect(a, &QAction::triggered, this,
                [this, i] { pool_->toggleCaptionSwitch(static_cast<CaptionSwitch>(i)); });
    }
    menu->addSeparatorItem();
    QAction* disconnectAction = menu->addItem(text(texts::kDisconnect));
    disconnectAction->setEnabled(node != nullptr);
    // After a disconnect the frame can no longer be dragged.
    connect(disconnectAction, &QAction::triggered, this, [this, slot] {
        pool_->disconnect(slot);
        frames_[size_t(slot)]->setDraggable(false);
    });
    menu->popup(globalPos);
}

void MainWindow::openWebView(int slot) {
    const Node* node = pool_->pane(slot).node;
    if (!node) return;
    // The address is only ever the host part of the URL.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(qs(node->record.address.str()), QUrl::StrictMode);
    url.setPath(QStringLiteral("/"));
    if (!url.isValid() || url.host().isEmpty()) return;
    QDesktopServices::openUrl(url);
}

void MainWindow::refreshCaption(int) {
    // The pane captions are the controls' own; nothing is drawn here.
}

void MainWindow::audioSourceChanged(int) {
    // One audio source per pane: its own control's, chosen when it starts.
}

// open() keeps the box modeless so the window keeps running, and the box deletes itself when
// closed.
void MainWindow::showDiskFullWindow(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel"), qs(text),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::closeProgressWindow() {}

void MainWindow::channelRecordingCommand(int position, int channel, int command) {
    // Channels run from 1 to kMaxChannels; anything out of range, or an invalid position, is
    // ignored.
    if (!nodes_.valid(position) || channel < 1 || channel > kMaxChannels) return;
    const NodeRecord& r = nodes_.at(position).record;
    const int index = r.viewSlot[size_t(channel - 1)];
    const bool shown = index >= 0 && index < 2 * kPositions;
    // The options dialog is refused on a full disk, except for changing the
    // options of what runs.
    if (recording_->diskFull() && command != commands::kRecordingOptions) {
        messageBox(screen_.driveName + " " + texts_.text(texts::kInsufficientDiskSpace), "Vantrel");
        return;
    }
    // The options as stored are confirmed as they are.
    recording_->afterOptionsDialog(position, channel, command, shown || index >= 0 ? index : -1);
    tree_->rebuild();
}

int MainWindow::save(SaveKind kind) {
    // Writes screen_ and nodes_ with the save folder and kind, and returns the node file's result.
    return nodeFile_.save(screen_, nodes_, settings_.saveFolder, kind);
}

// If the login gate refuses, the window stays open. closing_ drops further control events, the
// four pool timers stop, recording ends before the panes so segments finish while the controls
// still run, and the shutdown save comes last.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!passGate()) {
        event->ignore();
        return;
    }
    closing_ = true;
    // Every segment is finished and every control stops before the final save.
    for (int id : {PanePool::kClockTimer, PanePool::kStorageTimer, PanePool::kSegmentTimer,
                   PanePool::kScheduleTimer})
        stop(id);
    recording_->stopAll();
    pool_->stopAll();
    save(SaveKind::Shutdown);
    event->accept();
}

}  // namespace vtl::manager::ui
