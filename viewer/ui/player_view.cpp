/*
 * The Qt face of a deck of kScreenCount player screens. PlayerView builds the shared control row
 * and one ScreenWidget per screen, places them as one full-area screen or a two-column grid of
 * half-size cells, and passes button, speed and key actions to the deck. Each ScreenWidget shows
 * one screen's video window, event bar, time, position slider and play/stop buttons, and receives
 * its media graph's notifications through host_. Screen reports are queued to the view, where an
 * end of playback can chain the next recording through the hooks. After actions, refreshButtons
 * reads every screen's state back into the widgets.
 */
#include "viewer/ui/player_view.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

#include "platform/graph/renderers.h"
#include "platform/media/still_picture.h"
#include "viewer/core/player_speed.h"

namespace vtl::viewer {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMediaMessage = 0x8000 + 1;  // the graph's notification to a screen
constexpr QColor kSelectionFrame{60, 85, 255};

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Parented to the view's video area rather than the view, so layoutScreens can place it inside
// that area.
ScreenWidget::ScreenWidget(PlayerView* view, PlayerScreen& screen, int index, ViewerTexts& texts)
    : QFrame(view->videoArea()),
      view_(view),
      screen_(screen),
      index_(index),
      texts_(texts),
      host_([this](uint32_t message, intptr_t, intptr_t) {
          // Only this message id runs the media handler; anything else reaching the host is
          // ignored.
          if (message == kMediaMessage) onMediaMessage();
      }) {
    setObjectName(QString("Screen%1").arg(index + 1));
    // Auto-fill with black so a screen without video shows black around and behind the video
    // child.
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // The renderer draws into this child. The event filter turns its mouse events into selection,
    // panning and mode switching.
    video_ = new QWidget(this);
    video_->setObjectName("Video");
    video_->installEventFilter(this);
    time_ = new QLabel(this);
    bar_ = new QSlider(Qt::Horizontal, this);
    // Stays 0..0 until refresh() reads the screen's bar maximum.
    bar_->setRange(0, 0);
    play_ = new QToolButton(this);
    stop_ = new QToolButton(this);
    events_ = new EventBarWidget(screen.eventBar(), this);
    events_->setObjectName("EventBar");
    // A marker jump positions the selected screen at the marker's fraction.
    connect(events_, &EventBarWidget::markerMoved, this, [this](double fraction) {
        // Seeks the deck's selected screen, which may be another one. A selection outside
        // 0..kScreenCount-1 seeks nothing.
        const int sel = view_->deck().selection();
        if (sel >= 0 && sel < kScreenCount) view_->deck().screen(sel).seekToFraction(fraction);
        view_->refreshButtons();
    });
    play_->setText(">");
    stop_->setText("[]");
    connect(play_, &QToolButton::clicked, this, [this] {
        // Clicking a screen's own button selects that screen first, so the deck and the shared
        // tooltips follow it.
        view_->selectScreen(index_);
        screen_.playPause();
        view_->refreshButtons();
    });
    connect(stop_, &QToolButton::clicked, this, [this] {
        view_->selectScreen(index_);
        screen_.stopToFirst();
        view_->refreshButtons();
    });
    // Dragging the bar pauses a playing screen's media at each value; the
    // release runs it again at the value.
    connect(bar_, &QSlider::sliderMoved, this, [this](int value) {
        if (screen_.graph() && screen_.state() == ScreenState::Playing) screen_.graph()->Pause();
        screen_.seekTo(value);
    });
    connect(bar_, &QSlider::sliderReleased, this, [this] {
        // The release seeks once more to the final value before running the media again.
        screen_.seekTo(bar_->value());
        if (screen_.graph() && screen_.state() == ScreenState::Playing) screen_.graph()->Run();
    });
    // Runs only while the screen plays: refresh() starts and stops it.
    ticker_.setInterval(200);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        screen_.tick();
        refresh();
    });
    screen_.setReporter([this](ScreenReport report) {
        // Queued rather than called directly, so screenReported runs from the event loop after the
        // screen's own call has returned; the index and report are captured by value.
        QMetaObject::invokeMethod(
            view_, [view = view_, i = index_, report] { view->screenReported(i, report); },
            Qt::QueuedConnection);
    });
    // Starts with the multi-mode strip; layoutScreens later sets the strip for the real mode.
    setStripMode(ViewerMode::Multi);
}

// Detaches the reporter and the graph's notify target, so neither calls into this widget once it
// is gone.
ScreenWidget::~ScreenWidget() {
    screen_.setReporter({});
    if (screen_.graph()) screen_.graph()->SetNotifyTarget(nullptr, 0, 0);
}

// Needed after the screen opens or closes a file, so a new graph gets its notify target and its
// video owner again.
void ScreenWidget::attach() {
    if (auto* graph = screen_.graph()) {
        graph->SetNotifyTarget(host_.target(), kMediaMessage, 0);
        if (auto* renderer = screen_.videoRenderer()) {
            if (auto window = com::ComPtr<graph::Filter>(renderer).as<graph::VideoWindow>()) {
                // Makes the video child the owner of the renderer's window, so the picture appears
                // inside this screen.
                window->SetOwner(video_);
                window->SetVisible(true);
            }
        }
    }
    // Reapplies the current zoom to the renderer window.
    setZoom(zoom_);
    refresh();
}

void ScreenWidget::refresh() {
    const bool file = screen_.holdsFile();
    // Without a file the bar and play button are disabled. Stop is enabled only while playing or
    // paused.
    bar_->setEnabled(file);
    play_->setEnabled(file);
    bar_->setRange(0, int(screen_.barMaximum()));
    events_->update();
    // Leaves the slider alone while the user holds it, so ticks do not pull it back.
    if (!bar_->isSliderDown()) bar_->setValue(int(screen_.barValue()));
    time_->setText(q(screen_.timeText()));
    const ScreenState s = screen_.state();
    stop_->setEnabled(s == ScreenState::Playing || s == ScreenState::Paused);
    play_->setToolTip(q(texts_.text(s == ScreenState::Playing ? texts::kPause : texts::kPlay)));
    if (s == ScreenState::Playing) {
        if (!ticker_.isActive()) ticker_.start();
    } else {
        ticker_.stop();
    }
}

void ScreenWidget::setStripMode(ViewerMode mode) {
    // 27 pixels in single mode, 18 in multi. resizeEvent tells the modes apart by this height.
    stripHeight_ = mode == ViewerMode::Single ? 27 : 18;
    resizeEvent(nullptr);
}

// Layout from the bottom: the strip, a 12-pixel event bar above it, then the video within a
// 1-pixel border. For example, 400×300 in multi mode puts the strip at y 282 and the event bar at
// y 270. The video is 398×269, the time label 71 wide and the slider 285 wide. Play sits at x 356
// and stop at x 378.
void ScreenWidget::resizeEvent(QResizeEvent*) {
    const int w = width(), h = height();
    const bool single = stripHeight_ == 27;
    const int button = single ? 31 : 22;
    const int timeWidth = single ? (w - 62) / 6 : (w - 44) / 5;
    constexpr int kEventBarHeight = 12;
    const int y = std::max(0, h - stripHeight_);
    const int barTop = std::max(0, y - kEventBarHeight);
    video_->setGeometry(1, 1, std::max(0, w - 2), std::max(0, barTop - 1));
    events_->setGeometry(0, barTop, w, kEventBarHeight);
    time_->setGeometry(0, y, timeWidth, stripHeight_);
    bar_->setGeometry(timeWidth, y, std::max(0, w - timeWidth - 2 * button), stripHeight_);
    play_->setGeometry(w - 2 * button, y, button, stripHeight_);
    stop_->setGeometry(w - button, y, button, stripHeight_);
    // The zoom rect depends on the video child's size, so every resize recomputes it.
    setZoom(zoom_);
}

void ScreenWidget::setZoom(double factor) {
    zoom_ = factor;
    // Recomputed from the current video size, which discards any earlier panning.
    zoomRect_ = zoomRect(video_->width(), video_->height(), factor);
    placeVideo();
}

void ScreenWidget::placeVideo() {
    auto* renderer = screen_.videoRenderer();
    // Without a renderer only the rect is kept; attach() applies it later.
    if (!renderer) return;
    if (auto window = com::ComPtr<graph::Filter>(renderer).as<graph::VideoWindow>()) {
        window->SetWindowPosition(zoomRect_.left, zoomRect_.top, zoomRect_.width, zoomRect_.height);
    }
}

void ScreenWidget::onMediaMessage() {
    // Lets the screen handle its graph's events, then redraws the controls from the new state.
    screen_.handleMediaEvents();
    refresh();
}

bool ScreenWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only the video child's events are handled here; everything else goes to QFrame.
    if (watched != video_) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            view_->selectScreen(index_);
            // Panning starts only with the left button on a zoomed screen (factor above 1). The
            // press is not consumed.
            if (mouse->button() == Qt::LeftButton && zoom_ > 1.0) {
                panFrom_ = mouse->globalPosition().toPoint();
                video_->setCursor(Qt::SizeAllCursor);
            }
            return false;
        }
        case QEvent::MouseMove:
            if (panFrom_) {
                const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                // Moves the rect by the pointer's change since the last event, so panFrom_ is
                // advanced each time.
                zoomRect_ = panZoomRect(zoomRect_, video_->width(), video_->height(),
                                        now.x() - panFrom_->x(), now.y() - panFrom_->y());
                panFrom_ = now;
                placeVideo();
            }
            return false;
        case QEvent::MouseButtonRelease:
            // Any release ends panning and restores the cursor.
            panFrom_.reset();
            video_->unsetCursor();
            return false;
        case QEvent::MouseButtonDblClick:
            // Toggles single/multi only when the screen holds a file; the double-click is consumed
            // either way.
            if (screen_.holdsFile()) {
                view_->setMode(view_->deck().mode() == ViewerMode::Single ? ViewerMode::Multi
                                                                          : ViewerMode::Single);
            }
            return true;
        default:
            return false;
    }
}

void ScreenWidget::contextMenuEvent(QContextMenuEvent* event) {
    showMenu(event->globalPos());
}

void ScreenWidget::showMenu(const QPoint& at) {
    // Selects this screen first, so a snapshot from the menu is taken of it.
    view_->selectScreen(index_);
    const bool file = screen_.holdsFile();
    const bool playing = screen_.state() == ScreenState::Playing;
    // Each menu text is formatted into this 200-byte buffer; snprintf truncates anything longer.
    char text[200];
    QMenu menu(this);
    std::snprintf(text, sizeof text, "%s(&P)",
                  texts_.text(playing ? texts::kPause : texts::kPlay).c_str());
    QAction* playPause = menu.addAction(text);
    menu.setDefaultAction(playPause);
    std::snprintf(text, sizeof text, "%s(&C)", texts_.text(texts::kClose).c_str());
    QAction* close = menu.addAction(text);
    std::snprintf(text, sizeof text, "%s(&D)\t Del", texts_.text(texts::kDelete).c_str());
    QAction* remove = menu.addAction(text);
    std::snprintf(text, sizeof text, "%s\t F2", texts_.text(texts::kSnapShot).c_str());
    QAction* still = menu.addAction(text);
    menu.addSeparator();
    const std::string zoomWord = texts_.text(texts::kZoom);
    // One checkable entry per zoom factor, checked where it equals the current zoom exactly.
    QAction* zooms[std::size(kZoomFactors)];
    for (size_t i = 0; i < std::size(kZoomFactors); ++i) {
        std::snprintf(text, sizeof text, "%d%% %s", int(kZoomFactors[i] * 100), zoomWord.c_str());
        zooms[i] = menu.addAction(text);
        zooms[i]->setCheckable(true);
        zooms[i]->setChecked(kZoomFactors[i] == zoom_);
    }
    // Without a file every entry is disabled, the zoom entries included.
    for (QAction* a : menu.actions())
        a->setEnabled(file);
    if (qEnvironmentVariableIsSet("VANTREL_MENU_NO_EXEC")) return;  // tests look, never choose
    QAction* chosen = menu.exec(at);
    if (chosen == playPause) {
        screen_.playPause();
    } else if (chosen == close) {
        screen_.closeScreen();
        // The closed screen's graph is re-bound through attach().
        attach();
    } else if (chosen == still) {
        view_->saveSnapshot();
    } else if (chosen == remove) {
        // The tree owns deletion; closing first frees the file.
        screen_.closeScreen();
        attach();
    }
    // A dismissed menu leaves chosen null, which matches no action.
    for (size_t i = 0; i < std::size(kZoomFactors); ++i) {
        if (chosen == zooms[i]) setZoom(kZoomFactors[i]);
    }
    view_->refreshButtons();
}

// The video area gets no layout of its own; layoutScreens places the ScreenWidgets in it by hand.
PlayerView::PlayerView(ViewerTexts& texts, Hooks hooks, PlayerScreenConfig config, QWidget* parent)
    : QWidget(parent), texts_(texts), hooks_(std::move(hooks)), deck_(std::move(config)) {
    setObjectName("PlayerView");
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    area_ = new QWidget(this);
    area_->setObjectName("VideoArea");
    area_->setMinimumSize(320, 240);
    column->addWidget(area_, 1);
    auto* controls = new QHBoxLayout;
    column->addLayout(controls);
    // Each control button runs its action and then refreshButtons, so tooltips and screen strips
    // follow the deck at once.
    auto button = [&](const ViewerText& tip, const char* label, auto action) {
        auto* b = new QToolButton(this);
        b->setText(label);
        b->setToolTip(q(texts_.text(tip)));
        connect(b, &QToolButton::clicked, this, [this, action] {
            action();
            refreshButtons();
        });
        controls->addWidget(b);
        return b;
    };
    button(texts::kRewind, "<<", [this] { deck_.rewindButton(); });
    // The treeSelection hook lets the deck take the recording selected in the tree.
    play_ = button(texts::kPlay, ">", [this] { deck_.playButton(hooks_.treeSelection); });
    button(texts::kToFirst, "|<", [this] { deck_.toFirstButton(); });
    button(texts::kFastForward, ">>", [this] { deck_.fastForwardButton(); });
    button(texts::kToLast, ">|", [this] { deck_.toLastButton(); });
    for (int i = 0; i < kScreenCount; ++i) {
        button(texts::kChannels[i], std::to_string(i + 1).c_str(), [this, i] {
            // In single mode, a numbered button for a screen holding no file is ignored.
            if (deck_.mode() == ViewerMode::Single && !deck_.screen(i).holdsFile()) return;
            selectScreen(i);
            layoutScreens();
        });
    }
    button(texts::kSelectAll, "A", [this] {
        // Select-all works only in multi mode; setMode then refuses single mode while all screens
        // are selected.
        if (deck_.mode() == ViewerMode::Multi) selectScreen(kAllScreens);
    });
    button(texts::kSingleViewerMode, "1", [this] { setMode(ViewerMode::Single); });
    button(texts::kMultiViewerMode, "4", [this] { setMode(ViewerMode::Multi); });
    speed_ = new QSlider(Qt::Horizontal, this);
    speed_->setObjectName("Speed");
    speed_->setRange(0, kSpeedSliderMax);
    speed_->setPageStep(5);
    speed_->setValue(kSpeedSliderStart);
    // The tooltip shows 1.00 until onSpeedChanged first runs.
    speed_->setToolTip(q(texts_.text(texts::kCurrentSpeed)) + " : 1.00");
    controls->addWidget(speed_);
    speedLabel_ = new QLabel("1", this);
    controls->addWidget(speedLabel_);
    clock_ = new QLabel(this);
    controls->addWidget(clock_);
    connect(speed_, &QSlider::valueChanged, this, &PlayerView::onSpeedChanged);
    for (int i = 0; i < kScreenCount; ++i) {
        // Created after the controls and parented to area_ through ScreenWidget's constructor.
        screens_[size_t(i)] = new ScreenWidget(this, deck_.screen(i), i, texts_);
    }
    clockTimer_.setInterval(500);
    connect(&clockTimer_, &QTimer::timeout, this, &PlayerView::updateClock);
    clockTimer_.start();
    // Set at once, so the clock is not blank for the first 500 ms.
    updateClock();
    // Starts in single mode, showing screen 0.
    deck_.setMode(ViewerMode::Single);
    selectScreen(0);
    layoutScreens();
}

PlayerView::~PlayerView() {
    // Screens are closed before their widgets are deleted below.
    for (int i = 0; i < kScreenCount; ++i)
        deck_.screen(i).closeScreen();
    // The screen widgets let go of their screens when they go, so they must
    // go before the deck that owns the screens, not after it with the
    // widget's children.
    for (auto*& widget : screens_) {
        delete widget;
        widget = nullptr;
    }
}

void PlayerView::onSpeedChanged(int position) {
    // A position between snap points is replaced by its snapped value. setValue re-enters this
    // slot, so the speed is applied once, for the snapped position only.
    const int snapped = snapSliderPosition(position);
    if (snapped != position) {
        speed_->setValue(snapped);  // comes back here with the snapped value
        return;
    }
    const double speed = speedForPosition(position);
    speed_->setToolTip(q(speedTip(texts_.text(texts::kCurrentSpeed), speed)));
    speedLabel_->setText(q(speedLabel(speed)));
    deck_.setSpeed(speed);
    refreshButtons();
}

void PlayerView::updateClock() {
    clock_->setText(q(viewerClockText(std::time(nullptr))));
}

int PlayerView::openRecording(const fs::path& file, bool dropped) {
    // A negative index from the deck is passed back unchanged. Only on success is the screen
    // attached, selected and laid out.
    const int index = deck_.openFromTree(file, dropped);
    if (index < 0) return index;
    screens_[size_t(index)]->attach();
    selectScreen(index);
    layoutScreens();
    refreshButtons();
    return index;
}

void PlayerView::selectScreen(int index) {
    // The deck is updated first. Then the selected index gets a 1-pixel box in the selection
    // colour, and the other screens get no frame.
    deck_.select(index);
    for (auto* s : screens_)
        s->update();
    area_->update();
    refreshButtons();
    for (int i = 0; i < kScreenCount; ++i) {
        screens_[size_t(i)]->setFrameStyle(i == index ? QFrame::Box : QFrame::NoFrame);
        QPalette p = screens_[size_t(i)]->palette();
        p.setColor(QPalette::WindowText, kSelectionFrame);
        screens_[size_t(i)]->setPalette(p);
        screens_[size_t(i)]->setLineWidth(1);
    }
}

void PlayerView::setMode(ViewerMode mode) {
    // Single mode shows only the selected screen, so it is refused while all screens are selected.
    if (mode == ViewerMode::Single && deck_.selection() == kAllScreens) return;
    deck_.setMode(mode);
    layoutScreens();
}

// In single mode only the selected screen is shown, filling the area. In multi mode screen i sits
// at column i%2, row i/2, so a 640×480 area puts screen 3 at (320, 240, 320, 240).
void PlayerView::layoutScreens() {
    const QRect r = area_->rect();
    const int halfW = r.width() / 2, halfH = r.height() / 2;
    for (int i = 0; i < kScreenCount; ++i) {
        ScreenWidget* s = screens_[size_t(i)];
        if (deck_.mode() == ViewerMode::Single) {
            s->setVisible(i == deck_.selection());
            s->setGeometry(r);
        } else {
            s->setVisible(true);
            s->setGeometry((i % 2) * halfW, (i / 2) * halfH, halfW, halfH);
        }
        // The strip height follows the mode; setStripMode re-lays out the screen's children.
        s->setStripMode(deck_.mode());
    }
}

void PlayerView::refreshButtons() {
    for (auto* s : screens_)
        s->refresh();
    const int sel = deck_.selection();
    // With all screens selected, the deck's combined state is compared against Playing as an int.
    const bool playing = sel == kAllScreens ? deck_.combinedState() == int(ScreenState::Playing)
                                            : deck_.screen(sel).state() == ScreenState::Playing;
    play_->setToolTip(q(texts_.text(playing ? texts::kPause : texts::kPlay)));
}

// Returns the written BMP path. It returns empty when all screens are selected, when there is no
// still-folder hook, when the state is ordered before Playing, when there is no image, or when
// writing fails.
fs::path PlayerView::saveSnapshot() {
    const int sel = deck_.selection();
    if (sel == kAllScreens || !hooks_.stillFolder) return {};
    PlayerScreen& screen = deck_.screen(sel);
    if (int(screen.state()) < int(ScreenState::Playing) || !screen.videoRenderer()) return {};
    auto window = com::ComPtr<graph::Filter>(screen.videoRenderer()).as<graph::VideoWindow>();
    int32_t size = 0;
    // The first call with a null buffer asks only for the size; the second fills a buffer of that
    // size.
    if (!window || window->GetCurrentImage(&size, nullptr) != com::S_OK || size <= 0) return {};
    std::vector<uint8_t> dib(static_cast<size_t>(size));
    if (window->GetCurrentImage(&size, dib.data()) != com::S_OK) return {};
    // The name uses the recording's start time plus the current position in whole seconds.
    const auto path =
        stillPath(hooks_.stillFolder(), screen.file(),
                  screen.startTime() + std::time_t(screen.position() / graph::kUnitsPerSecond));
    if (!path) return {};
    std::error_code error;
    // Creation errors are ignored here; a folder that could not be made shows up as writeBmpFile
    // failing.
    fs::create_directories(path->parent_path(), error);
    if (!media::writeBmpFile(*path, dib)) return {};
    return *path;
}

void PlayerView::screenReported(int index, ScreenReport report) {
    // Only an end reached while playing chains to the next recording; on success the new graph is
    // attached.
    if (report == ScreenReport::EndWhilePlaying && hooks_.nextRecording) {
        if (deck_.playNext(index, hooks_.nextRecording)) screens_[size_t(index)]->attach();
    }
    refreshButtons();
}

void PlayerView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_F2:
            saveSnapshot();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Enter and Escape are swallowed because they must not close the window.
            return;  // swallowed: they must not close the window
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace vtl::viewer
