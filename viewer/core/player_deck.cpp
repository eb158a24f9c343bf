/*
 * Coordinates the four PlayerScreen objects that PlayerDeck owns: the selection of one screen or
 * of all, the transport buttons acting on that selection, and the one speed that each screen gets
 * when it opens or when the slider moves. chooseTargetScreen picks the screen for a recording from
 * the tree, and openFromTree and playNext open it, apply speed_ and play it. The buttons that act
 * on all screens check combinedState() first, and that value is the bitwise OR of the screen
 * states.
 */
#include "viewer/core/player_deck.h"

namespace vtl::viewer {

namespace fs = std::filesystem;

int chooseTargetScreen(const std::array<fs::path, kScreenCount>& shown, const fs::path& added,
                       int selected, ViewerMode mode, bool dropped) {
    // Any out-of-range selection counts as screen 0, and that includes kAllScreens (4).
    const int from = selected >= 0 && selected < kScreenCount ? selected : 0;
    if (mode == ViewerMode::Single || dropped) return from;
    for (int i = 0; i < kScreenCount; ++i) {
        if (!shown[size_t(i)].empty() && sameCameraAndChannel(shown[size_t(i)], added)) return i;
    }
    // This scan starts at the selected screen and wraps around. For example, with selection 2,
    // screens 2 and 3 in use and screens 0 and 1 empty, it returns 0.
    for (int step = 0; step < kScreenCount; ++step) {
        const int i = (from + step) % kScreenCount;
        if (shown[size_t(i)].empty()) return i;
    }
    // When every screen is in use and none shows the same camera, the selected screen is replaced.
    return from;
}

PlayerDeck::PlayerDeck(PlayerScreenConfig config) {
    for (auto& screen : screens_)
        screen = std::make_unique<PlayerScreen>(config);
}

int PlayerDeck::combinedState() const {
    int combined = 0;
    // The OR mixes bits. Loaded (1) | Playing (2) gives 3, which is the Paused value, so a result
    // equal to Playing means each screen is Empty or Playing.
    for (const auto& screen : screens_)
        combined |= int(screen->state());
    return combined;
}

void PlayerDeck::select(int index) {
    if (index < 0 || index > kAllScreens) return;
    selection_ = index;
    // No i equals kAllScreens, so selecting all screens mutes all four.
    for (int i = 0; i < kScreenCount; ++i)
        screens_[size_t(i)]->setMuted(i != index);
}

int PlayerDeck::openFromTree(const fs::path& file, bool dropped) {
    std::array<fs::path, kScreenCount> shown;
    for (int i = 0; i < kScreenCount; ++i)
        shown[size_t(i)] = screens_[size_t(i)]->file();
    const int target = chooseTargetScreen(shown, file, selection_, mode_, dropped);
    PlayerScreen& screen = *screens_[size_t(target)];
    // When opening fails, the selection and the other screens stay as they were.
    if (!screen.openRecording(file)) return -1;
    select(target);
    screen.setSpeed(speed_);  // a screen always plays at what the slider shows
    screen.play();
    return target;
}

bool PlayerDeck::playButton(const std::function<fs::path()>& treeSelection) {
    if (selection_ == kAllScreens) {
        // This runs only on the first play with all screens selected. Screens that are already
        // running go back to their start, so all of them set off together.
        if (!allPlayedOnce_) {
            allPlayedOnce_ = true;
            for (auto& s : screens_) {
                if (s->state() == ScreenState::Playing || s->state() == ScreenState::Paused)
                    s->stopToFirst();
            }
        }
        const bool allPlaying = combinedState() == int(ScreenState::Playing);
        for (auto& s : screens_) {
            if (!s->holdsFile()) continue;
            if (allPlaying) {
                s->pause();
            } else if (s->state() != ScreenState::Playing) {
                s->play();
            }
        }
        return true;
    }
    PlayerScreen& screen = *screens_[size_t(selection_)];
    if (!screen.holdsFile()) {
        const fs::path file = treeSelection ? treeSelection() : fs::path();
        if (file.empty() || !screen.openRecording(file)) return false;
        screen.setSpeed(speed_);
    }
    // A screen that was just opened is Loaded, so playPause plays it.
    return screen.playPause();
}

void PlayerDeck::rewindButton() {
    if (selection_ != kAllScreens) {
        screens_[size_t(selection_)]->rewind();
        return;
    }
    for (auto& s : screens_) {
        // The first failing rewind stops the loop, and later screens keep their position.
        if (s->holdsFile() && !s->rewind()) break;
    }
}

void PlayerDeck::fastForwardButton() {
    const auto running = [](const PlayerScreen& s) {
        return s.state() == ScreenState::Playing || s.state() == ScreenState::Paused;
    };
    if (selection_ != kAllScreens) {
        if (running(*screens_[size_t(selection_)])) screens_[size_t(selection_)]->fastForward();
        return;
    }
    const int c = combinedState();
    // Loaded + Playing also passes this check, because its OR equals Paused.
    if (c != int(ScreenState::Playing) && c != int(ScreenState::Paused)) return;
    for (auto& s : screens_) {
        if (running(*s)) s->fastForward();
    }
}

void PlayerDeck::toFirstButton() {
    const auto running = [](const PlayerScreen& s) {
        return s.state() == ScreenState::Playing || s.state() == ScreenState::Paused;
    };
    if (selection_ != kAllScreens) {
        if (running(*screens_[size_t(selection_)])) screens_[size_t(selection_)]->stopToFirst();
        return;
    }
    const int c = combinedState();
    if (c != int(ScreenState::Playing) && c != int(ScreenState::Paused)) return;
    for (auto& s : screens_) {
        if (running(*s)) s->stopToFirst();
    }
}

void PlayerDeck::toLastButton() {
    if (selection_ != kAllScreens) {
        PlayerScreen& s = *screens_[size_t(selection_)];
        if (s.state() == ScreenState::Playing || s.state() == ScreenState::Paused) s.toLast();
        return;
    }
    const int c = combinedState();
    if (c != int(ScreenState::Playing) && c != int(ScreenState::Paused)) return;
    for (auto& s : screens_) {
        // This goes by holdsFile, not by running, so a Loaded screen also jumps to its end and
        // pauses.
        if (s->holdsFile()) s->toLast();
    }
}

bool PlayerDeck::setSpeed(double speed) {
    // The speed is kept even when a screen rejects it, so the next screen to open still uses it.
    speed_ = speed;
    for (auto& s : screens_) {
        if (s->holdsFile() && !s->setSpeed(speed)) return false;
    }
    return true;
}

bool PlayerDeck::playNext(int index, const std::function<fs::path(const fs::path&)>& next) {
    if (index < 0 || index >= kScreenCount) return false;
    PlayerScreen& screen = *screens_[size_t(index)];
    const fs::path following = next ? next(screen.file()) : fs::path();
    if (following.empty()) return false;
    for (int i = 0; i < kScreenCount; ++i) {
        // Another screen already showing the next recording is closed, so one file never plays on
        // two screens.
        if (i != index && screens_[size_t(i)]->file() == following)
            screens_[size_t(i)]->closeScreen();
    }
    if (!screen.openRecording(following)) return false;
    screen.play();
    screen.setSpeed(speed_);
    return true;
}

}  // namespace vtl::viewer
