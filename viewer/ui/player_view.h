#pragma once
// The player half of the viewer's window: four screens over the player
// deck, the transport buttons, the speed slider with its label, and the
// clock. Screens report to the view by queued calls, so nothing re-enters an
// operation that is still running.

#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/qt/window_host.h"
#include "viewer/core/player_deck.h"
#include "viewer/core/viewer_texts.h"
#include "viewer/ui/event_bar_widget.h"

namespace vtl::viewer {

class PlayerView;

class ScreenWidget : public QFrame {
    Q_OBJECT
  public:
    ScreenWidget(PlayerView* view, PlayerScreen& screen, int index, ViewerTexts& texts);
    ~ScreenWidget() override;

    // After the screen opened or closed a recording.
    void attach();
    void refresh();
    void setStripMode(ViewerMode mode);
    void setZoom(double factor);
    double zoom() const { return zoom_; }
    ZoomRect zoomRectangle() const { return zoomRect_; }
    QWidget* video() const { return video_; }
    QSlider* positionBar() const { return bar_; }
    QLabel* timeLabel() const { return time_; }
    QToolButton* playButton() const { return play_; }
    QToolButton* stopButton() const { return stop_; }
    EventBarWidget* eventBar() const { return events_; }
    void showMenu(const QPoint& at);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void placeVideo();
    void onMediaMessage();

    PlayerView* view_;
    PlayerScreen& screen_;
    const int index_;
    ViewerTexts& texts_;
    QWidget* video_;
    QLabel* time_;
    QSlider* bar_;
    QToolButton* play_;
    QToolButton* stop_;
    EventBarWidget* events_;
    QTimer ticker_;
    qt::WindowHost host_;
    int stripHeight_ = 18;
    double zoom_ = 1.0;
    ZoomRect zoomRect_;
    std::optional<QPoint> panFrom_;
    bool dragging_ = false;
};

class PlayerView : public QWidget {
    Q_OBJECT
  public:
    struct Hooks {
        // The recording the tree has selected (the Play button's fallback).
        std::function<std::filesystem::path()> treeSelection;
        // The recording after `shown` in the tree (empty when none).
        std::function<std::filesystem::path(const std::filesystem::path&)> nextRecording;
        // Where F2 stills go.
        std::function<std::filesystem::path()> stillFolder;
    };

    PlayerView(ViewerTexts& texts, Hooks hooks, PlayerScreenConfig config, QWidget* parent);
    PlayerView(ViewerTexts& texts, Hooks hooks, QWidget* parent = nullptr)
        : PlayerView(texts, std::move(hooks), defaultPlayerScreenConfig(), parent) {}
    ~PlayerView() override;

    PlayerDeck& deck() { return deck_; }
    ScreenWidget* screenWidget(int index) const { return screens_[size_t(index)]; }
    QSlider* speedSlider() const { return speed_; }
    QLabel* speedLabelWidget() const { return speedLabel_; }
    QLabel* clock() const { return clock_; }
    QToolButton* playButton() const { return play_; }
    QWidget* videoArea() const { return area_; }

    // Opens a recording from the tree (double click or drop).
    int openRecording(const std::filesystem::path& file, bool dropped = false);
    void selectScreen(int index);
    void setMode(ViewerMode mode);
    // F2: the selected screen's picture into the still folder; the file, or empty.
    std::filesystem::path saveSnapshot();
    // A screen's report, queued by the screen.
    void screenReported(int index, ScreenReport report);
    void refreshButtons();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void layoutScreens();
    void onSpeedChanged(int position);
    void updateClock();

    ViewerTexts& texts_;
    Hooks hooks_;
    PlayerDeck deck_;
    QWidget* area_;
    std::array<ScreenWidget*, kScreenCount> screens_{};
    QToolButton* play_;
    QSlider* speed_;
    QLabel* speedLabel_;
    QLabel* clock_;
    QTimer clockTimer_;
};

}  // namespace vtl::viewer
