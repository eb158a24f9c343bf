#pragma once
// The four player screens together: selection, the combined state, the
// main window's transport buttons, the one speed, the choice of the screen a
// recording opens in, and continuous playback. UI thread only.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "viewer/core/player_screen.h"

namespace vtl::viewer {

inline constexpr int kScreenCount = 4;
inline constexpr int kAllScreens = 4;  // the selection when all are selected

enum class ViewerMode { Single, Multi };

// The screen a recording opens in (rules of "opening from the tree"):
// `shown` holds each screen's file (empty when empty).
int chooseTargetScreen(const std::array<std::filesystem::path, kScreenCount>& shown,
                       const std::filesystem::path& added, int selected, ViewerMode mode,
                       bool dropped);

class PlayerDeck {
  public:
    explicit PlayerDeck(PlayerScreenConfig config = defaultPlayerScreenConfig());

    PlayerScreen& screen(int index) { return *screens_[size_t(index)]; }
    int selection() const { return selection_; }
    ViewerMode mode() const { return mode_; }
    double speed() const { return speed_; }
    // OR of the four states.
    int combinedState() const;

    // Selects a screen (or kAllScreens); only the selected screen is heard.
    void select(int index);
    void setMode(ViewerMode mode) { mode_ = mode; }

    // Opens `file` in the chosen screen, applies the current speed and plays;
    // the screen's index, or −1 when it could not be opened.
    int openFromTree(const std::filesystem::path& file, bool dropped = false);

    // Main-window buttons.
    bool playButton(const std::function<std::filesystem::path()>& treeSelection);
    void rewindButton();
    void fastForwardButton();
    void toFirstButton();
    void toLastButton();
    // The slider's speed, applied to every screen with a file in order; a
    // failure leaves the later screens as they were.
    bool setSpeed(double speed);

    // Continuous playback after screen `index` reached the end while
    // playing: `next` gives the recording after the shown one (empty when
    // there is none). True when the next one plays.
    bool playNext(int index,
                  const std::function<std::filesystem::path(const std::filesystem::path&)>& next);

  private:
    std::array<std::unique_ptr<PlayerScreen>, kScreenCount> screens_;
    int selection_ = 0;
    ViewerMode mode_ = ViewerMode::Single;
    double speed_ = 1.0;
    bool allPlayedOnce_ = false;
};

}  // namespace vtl::viewer
