#pragma once
// One player screen without a window: the playback chain of one recording
// and every operation on it. All calls come from the user-interface thread;
// the graph's events are read by handleMediaEvents() until none is left, and
// what the main window must hear goes to the report callback, which the
// window posts to itself so nothing re-enters an operation still running.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/graph/graph.h"
#include "viewer/core/event_bar.h"

namespace vtl::viewer {

enum class ScreenState : int {
    Empty = 0,
    Loaded = 1,
    Playing = 2,
    Paused = 3,
    Stopping = 4,
    Rewinding = 5,
    Forwarding = 6,
};

enum class ScreenReport {
    Paused,
    Stopped,
    EndWhilePlaying,
    EndWhilePaused,
};

inline constexpr int64_t kTransportStep = 30'000'000;  // 3 s in 100 ns units
inline constexpr double kZoomFactors[] = {1.0, 1.5, 2.0, 3.0, 4.0};

// The six compression codes the suite records; any other cannot be opened.
bool isPlayableCompression(uint32_t code);
// The compression code at byte offset 188 of an AVI file; none when short.
std::optional<uint32_t> compressionCodeOf(const std::filesystem::path& file);
// Start time of a recording from its file name (never its folders); −1
// when the name is not a recording's.
std::time_t recordingStartTime(const std::filesystem::path& file);
// Same camera and channel: the same address (so 10.0.0.5 never matches
// 10.0.0.50) and the same channel.
bool sameCameraAndChannel(const std::filesystem::path& shown, const std::filesystem::path& added);
// The main window's clock: "%Y-%m-%d %a", then " AM h:MM:SS" with the hour
// 0…11 before noon, " PM h:MM:SS" with 12 at noon and hour − 12 after.
std::string viewerClockText(std::time_t at);
// "%d:%.2d:%.2d" of the local time `at`.
std::string clockText(std::time_t at);
// "<folder>/YYYY/MM/DD/<address>-<port>-<channel>-YYYYMMDD_HHMMSS.bmp" for
// the picture shown at `at` (start time plus position); none for a name
// that is not a recording's.
std::optional<std::filesystem::path> stillPath(const std::filesystem::path& folder,
                                               const std::filesystem::path& recording,
                                               std::time_t at);

// The zoomed destination rectangle inside a W × H video window, and panning.
struct ZoomRect {
    int left = 0, top = 0, width = 0, height = 0;
};
ZoomRect zoomRect(int windowWidth, int windowHeight, double factor);
// Moves `rect` by (dx, dy), keeping its left edge in [(W − W·f)/2, 0] and its
// top edge in [(H − H·f)/2, 0].
ZoomRect panZoomRect(const ZoomRect& rect, int windowWidth, int windowHeight, int dx, int dy);

struct PlayerScreenConfig {
    // Renderers tried in order; the first that connects is kept.
    std::vector<graph::Guid> videoRenderers;
    graph::Guid audioRenderer;
    bool audio = true;
};
PlayerScreenConfig defaultPlayerScreenConfig();

class PlayerScreen {
  public:
    using Reporter = std::function<void(ScreenReport)>;
    explicit PlayerScreen(PlayerScreenConfig config = defaultPlayerScreenConfig());
    ~PlayerScreen();
    PlayerScreen(const PlayerScreen&) = delete;
    PlayerScreen& operator=(const PlayerScreen&) = delete;

    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    bool openRecording(const std::filesystem::path& file);
    void closeScreen();
    bool playPause();
    bool play();
    bool pause();
    bool stopToFirst();
    bool fastForward();
    bool rewind();
    bool toLast();
    bool seekTo(int64_t seconds);
    bool setSpeed(double speed);
    // Marker jumps: positions at `fraction` of the position bar's maximum
    // (whole seconds), when the media takes frame positions.
    bool seekToFraction(double fraction);
    // Reads every queued media event; reports go out through the reporter.
    void handleMediaEvents();
    // The 200 ms tick while playing: ticks, the position bar and the time text.
    void tick();

    ScreenState state() const { return state_; }
    bool holdsFile() const { return !file_.empty(); }
    const std::filesystem::path& file() const { return file_; }
    std::time_t startTime() const { return startTime_; }
    int64_t durationSeconds() const { return duration_; }
    int64_t barMaximum() const { return std::max<int64_t>(0, duration_ - 1); }
    int64_t barValue() const { return barValue_; }
    const std::string& timeText() const { return timeText_; }
    int64_t ticks() const { return ticks_; }
    double rate() const { return rate_; }
    bool hasAudio() const { return audioPresent_; }
    // The current position in 100 ns units (0 without a file).
    int64_t position() const;
    EventBarModel& eventBar() { return eventBar_; }

    graph::Graph* graph() const { return graph_.get(); }
    // The video renderer of the chain (for its window), or null.
    graph::Filter* videoRenderer() const { return videoRenderer_.get(); }

    // Volume kept while muted; restored on unmute.
    void setMuted(bool muted);
    bool muted() const { return savedVolume_.has_value(); }

  private:
    bool buildChain(const std::filesystem::path& file);
    bool connectAudio();
    void removeAudio();
    void releaseChain();
    bool setPosition(int64_t units);
    void refreshDisplay();
    void report(ScreenReport r) {
        if (reporter_) reporter_(r);
    }

    PlayerScreenConfig config_;
    Reporter reporter_;
    com::ComPtr<graph::Graph> graph_;
    com::ComPtr<graph::MediaSeeking> seeking_;
    com::ComPtr<graph::Filter> source_, decoder_, videoRenderer_, acm_, audioRenderer_;
    std::filesystem::path file_;
    ScreenState state_ = ScreenState::Empty;
    std::time_t startTime_ = -1;
    int64_t duration_ = 0;
    int64_t barValue_ = 0;
    int64_t ticks_ = 0;
    double rate_ = 1.0;
    bool audioPresent_ = false;
    bool audioAvailable_ = false;  // the file has a sound stream the chain could take
    std::optional<int32_t> savedVolume_;
    std::string timeText_;
    EventBarModel eventBar_;
};

}  // namespace vtl::viewer
