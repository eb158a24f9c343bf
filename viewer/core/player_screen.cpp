/*
 * Builds and drives the playback graph for one recording. buildChain adds the source, the decoder
 * and the first video renderer that connects, and adds the sound path only when the current rate
 * keeps audio. openRecording calls it, reads the duration in whole seconds and pauses on the first
 * picture. Seeks use seeking_ in 100 ns units, while refreshDisplay keeps the position bar and the
 * time text in whole seconds. setSpeed adds or removes the sound path when the rate crosses the
 * audio band, and the volume saved by setMuted also silences a path connected later.
 */
#include "viewer/core/player_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "formats/avi/source/avi_source.h"
#include "platform/com/registry.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/file_source_filter.h"
#include "platform/graph/renderers.h"
#include "platform/graph/stock_filters.h"
#include "viewer/core/browsed_name.h"
#include "viewer/core/player_speed.h"

namespace vtl::viewer {
namespace {

namespace fs = std::filesystem;
using graph::kUnitsPerSecond;

constexpr uint32_t code(const char (&text)[5]) {
    return graph::fourcc(text);
}

// Gives an empty pointer when the filter is null, so callers can chain it without checks.
com::ComPtr<graph::Pin> pinOf(graph::Filter* filter, int index) {
    com::ComPtr<graph::Pin> pin;
    if (filter) filter->GetPin(index, pin.put());
    return pin;
}

com::ComPtr<graph::Filter> addFilter(graph::Graph* graph, const graph::Guid& clsid,
                                     const std::string& name) {
    com::ComPtr<graph::Filter> filter;
    // Returns empty when either creating the filter or adding it to the graph fails.
    if (com::failed(com::Registry::instance().create(clsid, &filter)) || !filter) return {};
    if (com::failed(graph->AddFilter(filter.get(), name))) return {};
    return filter;
}

}  // namespace

bool isPlayableCompression(uint32_t c) {
    return c == code("MP4S") || c == code("DX50") || c == code("MPG1") || c == code("MPG2") ||
           c == code("H263") || c == code("MJPG");
}

std::optional<uint32_t> compressionCodeOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint8_t bytes[4];
    if (!in.seekg(188) || !in.read(reinterpret_cast<char*>(bytes), 4)) return std::nullopt;
    // The four bytes are read little-endian, with the first byte in the lowest position.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

std::time_t recordingStartTime(const fs::path& file) {
    const auto parsed = parseBrowsedName(file.filename().string());
    if (!parsed) return -1;
    const common::RecordingTime& t = parsed->name.start;
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // -1 lets mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

bool sameCameraAndChannel(const fs::path& shown, const fs::path& added) {
    const auto a = parseBrowsedName(shown.filename().string());
    const auto b = parseBrowsedName(added.filename().string());
    return a && b && a->name.address == b->name.address && a->name.channel == b->name.channel;
}

std::string viewerClockText(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char date[64], minutes[16], text[128];
    std::strftime(date, sizeof date, "%Y-%m-%d %a", &local);
    std::strftime(minutes, sizeof minutes, "%M:%S", &local);
    // The hour is not converted to 12 before noon. 00:05:07 gives "AM 0:05:07", and 13:05:07 gives
    // "PM 1:05:07".
    if (local.tm_hour < 12) {
        std::snprintf(text, sizeof text, "%s AM %d:%s", date, local.tm_hour, minutes);
    } else {
        std::snprintf(text, sizeof text, "%s PM %d:%s", date,
                      local.tm_hour == 12 ? 12 : local.tm_hour - 12, minutes);
    }
    return text;
}

std::string clockText(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[32];
    // For example, 9:05:03 gives "9:05:03", because the hour has no padding.
    std::snprintf(text, sizeof text, "%d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::optional<fs::path> stillPath(const fs::path& folder, const fs::path& recording,
                                  std::time_t at) {
    const auto parsed = parseBrowsedName(recording.filename().string());
    // A negative time (for example an unknown start time of -1) gives no path.
    if (!parsed || at < 0) return std::nullopt;
    std::tm t{};
    localtime_r(&at, &t);
    char day[32], name[64];
    // The day's folder is built as a three-level relative path joined under `folder`.
    std::snprintf(day, sizeof day, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d.bmp", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return folder / day /
           (parsed->address + "-" + parsed->port + "-" + parsed->channel + "-" + name);
}

ZoomRect zoomRect(int w, int h, double f) {
    const int zw = int(std::lround(w * f)), zh = int(std::lround(h * f));
    // The offset is a quarter of the size difference. For 800 × 600 at factor 2 this gives {-200,
    // -150, 1600, 1200}, and factor 1 gives {0, 0, w, h}.
    return {(w - zw) / 4, (h - zh) / 4, zw, zh};
}

ZoomRect panZoomRect(const ZoomRect& r, int w, int h, int dx, int dy) {
    ZoomRect out = r;
    // std::min with 0 keeps the lower bound at or below the upper one, as std::clamp needs. For
    // width 1600 in an 800-wide window, left stays in [-400, 0].
    out.left = std::clamp(r.left + dx, std::min(0, (w - r.width) / 2), 0);
    out.top = std::clamp(r.top + dy, std::min(0, (h - r.height) / 2), 0);
    return out;
}

PlayerScreenConfig defaultPlayerScreenConfig() {
    PlayerScreenConfig c;
    c.videoRenderers = {graph::kVideoMixingRenderer9Clsid, graph::kVideoMixingRenderer7Clsid,
                        graph::kLegacyVideoRendererClsid};
    c.audioRenderer = graph::kDSoundAudioRendererClsid;
    return c;
}

PlayerScreen::PlayerScreen(PlayerScreenConfig config) : config_(std::move(config)) {}

PlayerScreen::~PlayerScreen() {
    releaseChain();
}

void PlayerScreen::releaseChain() {
    // The graph is stopped before its interfaces are released. The file name stays set, and only
    // closeScreen clears it.
    if (graph_) graph_->Stop();
    seeking_.reset();
    audioRenderer_.reset();
    acm_.reset();
    videoRenderer_.reset();
    decoder_.reset();
    source_.reset();
    graph_.reset();
    audioPresent_ = false;
    audioAvailable_ = false;
}

bool PlayerScreen::buildChain(const fs::path& file) {
    const auto compression = compressionCodeOf(file);
    // The compression code is checked before any graph exists, so an unplayable file costs no
    // filter creation.
    if (!compression || !isPlayableCompression(*compression)) return false;
    graph_ = graph::createGraph();
    if (!graph_) return false;
    com::ComPtr<graph::Filter> source;
    if (com::failed(com::Registry::instance().create(avi::kAviSourceClsid, &source)) || !source)
        return false;
    auto fileSource = source.as<graph::FileSourceFilter>();
    if (!fileSource || com::failed(fileSource->Load(file.c_str()))) return false;
    if (com::failed(graph_->AddFilter(source.get(), avi::kAviSourceName))) return false;
    source_ = source;
    decoder_ = addFilter(graph_.get(), graph::kVideoDecoderClsid, graph::kVideoDecoderName);
    if (!decoder_) return false;
    // Source pin 0 carries the video to the decoder's input pin 0.
    if (com::failed(graph_->ConnectDirect(pinOf(source_.get(), 0).get(),
                                          pinOf(decoder_.get(), 0).get(), nullptr))) {
        return false;
    }
    for (const graph::Guid& clsid : config_.videoRenderers) {
        com::ComPtr<graph::Filter> renderer;
        if (com::failed(com::Registry::instance().create(clsid, &renderer)) || !renderer) continue;
        if (com::failed(graph_->AddFilter(renderer.get(), {}))) continue;
        if (com::succeeded(
                graph_->Connect(pinOf(decoder_.get(), 1).get(), pinOf(renderer.get(), 0).get()))) {
            videoRenderer_ = renderer;
            break;
        }
        // A renderer that was added but failed to connect is removed, so the graph does not keep
        // it.
        graph_->RemoveFilter(renderer.get());
    }
    if (!videoRenderer_) return false;
    seeking_ = graph_.as<graph::MediaSeeking>();
    if (!seeking_) return false;
    // The sound path is built only when the rate keeps audio. Otherwise setSpeed adds it later,
    // when the rate enters the band.
    audioAvailable_ = config_.audio && source_->PinCount() > 1;
    if (audioAvailable_ && speedKeepsAudio(rate_)) connectAudio();
    return true;
}

bool PlayerScreen::connectAudio() {
    acm_ = addFilter(graph_.get(), graph::kAcmWrapperClsid, graph::kAcmWrapperName);
    audioRenderer_ = addFilter(graph_.get(), config_.audioRenderer, "Default Sound Renderer");
    const bool connected =
        acm_ && audioRenderer_ &&
        com::succeeded(graph_->ConnectDirect(pinOf(source_.get(), 1).get(),
                                             pinOf(acm_.get(), 0).get(), nullptr)) &&
        com::succeeded(
            graph_->Connect(pinOf(acm_.get(), 1).get(), pinOf(audioRenderer_.get(), 0).get()));
    // On failure, both sound filters are removed, so the chain plays as video only.
    if (!connected) {
        removeAudio();
        return false;
    }
    audioPresent_ = true;
    if (savedVolume_) {
        // While muted, a newly connected renderer is silenced at once, so rebuilding the sound
        // path does not unmute the screen.
        if (auto audio = audioRenderer_.as<graph::BasicAudio>()) audio->SetVolume(-10000);
    }
    return true;
}

void PlayerScreen::removeAudio() {
    if (acm_) graph_->RemoveFilter(acm_.get());
    if (audioRenderer_) graph_->RemoveFilter(audioRenderer_.get());
    acm_.reset();
    audioRenderer_.reset();
    audioPresent_ = false;
}

bool PlayerScreen::openRecording(const fs::path& file) {
    std::error_code error;
    // The path is checked before the current recording is closed, so a missing path leaves the
    // screen untouched. A later failure leaves it empty.
    if (!fs::is_regular_file(file, error)) return false;
    closeScreen();
    if (!buildChain(file)) {
        releaseChain();
        return false;
    }
    file_ = file;
    int64_t duration = 0;
    seeking_->GetDuration(&duration);
    // The duration is truncated to whole seconds, so 95,000,000 units (9.5 s) give 9.
    duration_ = duration / kUnitsPerSecond;
    barValue_ = 0;
    startTime_ = recordingStartTime(file);
    ticks_ = 0;
    // rate_ carries over from the previous recording or from setSpeed calls made before opening.
    seeking_->SetRate(rate_);
    graph_->Pause();  // the first picture shows
    state_ = ScreenState::Loaded;
    eventBar_.load(file);
    refreshDisplay();
    return true;
}

void PlayerScreen::closeScreen() {
    releaseChain();
    file_.clear();
    timeText_.clear();
    eventBar_.clear();
    state_ = ScreenState::Empty;
    duration_ = 0;
    barValue_ = 0;
}

bool PlayerScreen::playPause() {
    if (!graph_) return false;
    return state_ == ScreenState::Playing ? pause() : play();
}

bool PlayerScreen::play() {
    if (!graph_) return false;
    // The rate is applied again before running, because setSpeed may have stored a rate while the
    // graph was not running.
    seeking_->SetRate(rate_);
    if (com::failed(graph_->Run())) return false;
    state_ = ScreenState::Playing;
    return true;
}

bool PlayerScreen::pause() {
    if (!graph_) return false;
    if (com::failed(graph_->Pause())) return false;
    state_ = ScreenState::Paused;
    report(ScreenReport::Paused);
    return true;
}

bool PlayerScreen::stopToFirst() {
    if (!graph_) return false;
    // Reporters see Stopping during the Stopped report. Afterwards the screen is Loaded at
    // position 0 with the first picture shown.
    state_ = ScreenState::Stopping;
    report(ScreenReport::Stopped);
    graph_->Stop();
    const int64_t zero = 0;
    seeking_->SetPositions(&zero, nullptr);
    graph_->Pause();
    state_ = ScreenState::Loaded;
    barValue_ = 0;
    refreshDisplay();
    return true;
}

int64_t PlayerScreen::position() const {
    int64_t p = 0;
    if (seeking_) seeking_->GetCurrentPosition(&p);
    return p;
}

bool PlayerScreen::setPosition(int64_t units) {
    return seeking_ && com::succeeded(seeking_->SetPositions(&units, nullptr));
}

bool PlayerScreen::fastForward() {
    if (!graph_) return false;
    const ScreenState was = state_;
    state_ = ScreenState::Forwarding;
    int64_t stop = 0;
    seeking_->GetStopPosition(&stop);
    const int64_t current = position();
    // Within 3 s of the stop position, fast forward returns to the start instead. With a stop at
    // 100 s and the position at 98 s, stopToFirst runs and the state becomes Loaded.
    if (current + kTransportStep >= stop) {
        state_ = was;
        return stopToFirst();
    }
    const bool done = setPosition(current + kTransportStep);
    state_ = was;
    refreshDisplay();
    return done;
}

bool PlayerScreen::rewind() {
    if (!graph_) return false;
    const ScreenState was = state_;
    state_ = ScreenState::Rewinding;
    // The position is clamped at 0, so rewinding at 1 s lands on 0.
    const bool done = setPosition(std::max<int64_t>(0, position() - kTransportStep));
    state_ = was;
    refreshDisplay();
    return done;
}

bool PlayerScreen::toLast() {
    if (!graph_) return false;
    // The last whole second is barMaximum (duration - 1), and the screen is always paused there,
    // even if it was only Loaded.
    barValue_ = barMaximum();
    if (!setPosition(barValue_ * kUnitsPerSecond)) return false;
    return pause();
}

bool PlayerScreen::seekTo(int64_t seconds) {
    if (!graph_) return false;
    const bool done = setPosition(std::clamp<int64_t>(seconds, 0, barMaximum()) * kUnitsPerSecond);
    refreshDisplay();
    return done;
}

bool PlayerScreen::seekToFraction(double fraction) {
    if (!graph_) return false;
    int64_t frames = 0;
    // The frame count is only checked for availability. The target is in whole seconds: fraction
    // 0.5 with a 101 s duration gives barMaximum 100, so 50 s.
    if (com::failed(seeking_->GetFrameCount(&frames))) return false;
    return seekTo(int64_t(std::clamp(fraction, 0.0, 1.0) * double(barMaximum())));
}

bool PlayerScreen::setSpeed(double speed) {
    if (!graph_) return false;
    const bool playing = state_ == ScreenState::Playing;
    // The sound path must change only when the new speed crosses the audio band. For example,
    // going from 1.0 to 4.0 removes it, and going back adds it.
    if (audioAvailable_ && speedKeepsAudio(speed) != audioPresent_) {
        // The position is saved because stopping and reconnecting filters can move it. The graph
        // then pauses, and it runs again only if it was playing.
        const int64_t at = position();
        graph_->Stop();
        if (audioPresent_) {
            removeAudio();
        } else {
            connectAudio();
        }
        setPosition(at);
        graph_->Pause();
        if (playing) graph_->Run();
    }
    if (playing) {
        // Speed 0 pauses the graph, but state_ stays Playing, so later speeds resume it.
        if (speed == 0) {
            graph_->Pause();  // frozen; the screen still counts as playing
        } else {
            graph_->Run();
        }
    }
    // rate_ is stored even if SetRate fails, and play() applies it again.
    rate_ = speed;
    return com::succeeded(seeking_->SetRate(speed));
}

void PlayerScreen::handleMediaEvents() {
    if (!graph_) return;
    graph::GraphEvent event;
    // graph_ is checked on every pass because handlers may change the chain while the queue is
    // read.
    while (graph_ && graph_->GetEvent(&event, 0) == com::S_OK) {
        if (event.code() == graph::event::kComplete) {
            refreshDisplay();  // the bar as it stands at the end, ticked or not
            // A completion more than 3 s before the last second is treated as early: playback
            // resumes from the bar's position. With barMaximum 99 and the bar at 90, the graph
            // seeks to 90 s and runs.
            if (barValue_ < barMaximum() - 3) {
                setPosition(barValue_ * kUnitsPerSecond);
                graph_->Run();
            } else if (state_ == ScreenState::Playing || state_ == ScreenState::Paused) {
                // wasPlaying is captured before stopToFirst changes the state to Loaded.
                const bool wasPlaying = state_ == ScreenState::Playing;
                stopToFirst();
                report(wasPlaying ? ScreenReport::EndWhilePlaying : ScreenReport::EndWhilePaused);
            }
        } else if (event.code() == graph::event::kUserAbort) {
            stopToFirst();
        }
    }
}

void PlayerScreen::tick() {
    if (!graph_) return;
    ++ticks_;
    refreshDisplay();
}

void PlayerScreen::refreshDisplay() {
    if (!graph_) return;
    const int64_t p = position() / kUnitsPerSecond;
    // The bar moves only while the position is within the duration. The time text always follows
    // the position.
    if (p <= duration_) barValue_ = std::clamp<int64_t>(p, 0, barMaximum());
    timeText_ = clockText(startTime_ + std::time_t(p));
}

void PlayerScreen::setMuted(bool muted) {
    auto audio = audioRenderer_ ? audioRenderer_.as<graph::BasicAudio>() : nullptr;
    // The first mute saves the volume (0 without a sound renderer), and further mutes change
    // nothing. Unmute restores the saved value and clears it, so muted() is false again.
    if (muted && !savedVolume_) {
        int32_t volume = 0;
        if (audio) audio->GetVolume(&volume);
        savedVolume_ = volume;
        if (audio) audio->SetVolume(-10000);
    } else if (!muted && savedVolume_) {
        if (audio) audio->SetVolume(*savedVolume_);
        savedVolume_.reset();
    }
}

}  // namespace vtl::viewer
