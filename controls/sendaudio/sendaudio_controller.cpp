/*
 * Drives one send-audio graph. Filters are found through the registry by category and name, added
 * to a GraphAssembler, and joined by rendering the capture's first free output pin. The host
 * reaches the control through the member table's dispatch map; property writes lead to the on-set
 * actions, which forward values to the send filter's settings interface. createWindow attaches a
 * PostingLink so that graph notifications come back as posted messages, and handleMessage drains
 * them, updates properties and fires events. Every public entry point takes the recursive lock_.
 * The graph is built in the constructor and released in the destructor.
 */
#include "controls/sendaudio/sendaudio_controller.h"

#include "common/notification_codes.h"
#include "platform/com/registry.h"
#include "platform/graph/categories.h"

namespace vtl::sendaudio {

namespace notify = common::notify;

namespace {

// The compressor is matched by this exact registered name; the capture device is matched by
// category alone.
constexpr const char* kCompressorName = "DSP Group TrueSpeech(TM)";
constexpr const char* kCaptureName = "Audio Capture Filter";
// This is the longest wait for a state answer from the graph, in the running checks of
// chainRunning and graphStateSet.
constexpr uint32_t kStateWaitMs = 100;

// The member of `category` registered as `name` (any member when null).
ComPtr<graph::Filter> fromCategory(const com::Guid& category, const char* name) {
    // The search stops at the first member whose name matches; if creating that one fails, later
    // members are not tried.
    for (const auto& c : com::Registry::instance().classesInCategory(category)) {
        if (name && c.name != name) continue;
        return control::createFilter(c.clsid);
    }
    return nullptr;
}

}  // namespace

// The table is a function-local static, so it is built once, on first use, with thread-safe
// initialization.
const SendAudioController::Table& SendAudioController::table() {
    using Self = SendAudioController;
    static const Table rows = VTL_CONTROL_TABLE(SendAudioProperties, VTL_SENDAUDIO_PROPERTIES,
                                                VTL_SENDAUDIO_METHODS, VTL_SENDAUDIO_EVENTS);
    return rows;
}

SendAudioController::SendAudioController() {
    // The platform's "thread execution state" has no counterpart here.
    std::lock_guard lock(lock_);
    // This runs before any window exists, so link_ is still null and buildGraph does not register
    // for notifications; createWindow does that later.
    buildGraph();
}

SendAudioController::~SendAudioController() {
    std::lock_guard lock(lock_);
    // The link is cut before the graph is released, so no posted notification reaches
    // handleMessage while members are being torn down.
    if (link_) link_->cut();
    releaseGraph();
}

// Both accessors lock, so a property read or write from the host never interleaves with a run, a
// stop or a notification drain.
com::DispatchMap SendAudioController::dispatchMap() {
    return table().dispatchMap(
        *this,
        [this](int32_t id) {
            std::lock_guard lock(lock_);
            return table().get(p_, id);
        },
        [this](int32_t id, const com::Variant& v) {
            std::lock_guard lock(lock_);
            table().put(*this, p_, id, v);
        });
}

std::vector<com::NamedValue> SendAudioController::saveProperties() const {
    std::lock_guard lock(lock_);
    // The Password value is then overwritten with the filter's stored form, or with an empty
    // string when there is no filter or GetLogin fails.
    auto values = table().save(p_);
    // Never the typed password: the filter's own form, or nothing without it.
    std::string stored;
    if (settings_) {
        char user[32], password[64];
        if (com::succeeded(settings_->GetLogin(user, sizeof user, password, sizeof password)))
            stored = password;
    }
    for (auto& v : values) {
        if (v.name == "Password") v.value = com::Variant(stored);
    }
    return values;
}

void SendAudioController::loadProperties(std::span<const com::NamedValue> values) {
    std::lock_guard lock(lock_);
    table().load(*this, p_, values);
}

bool SendAudioController::createWindow(std::shared_ptr<com::Poster> poster, void*) {
    std::lock_guard lock(lock_);
    // A second window is refused, so at most one link exists; a null poster is refused too,
    // because the link needs a thread to post to.
    if (hasWindow() || !poster) return false;
    link_ = com::makeObject<com::PostingLink>(
        poster, [this](uint32_t message, intptr_t, intptr_t) { handleMessage(message); });
    // The graph may already have been built by the constructor without a link, so notifications
    // are registered here.
    if (graph_) graph_.listen(link_.get(), kGraphNotifyMessage);
    return true;
}

// ---- the graph ------------------------------------------------------------------------------

bool SendAudioController::buildGraph() {
    // Each early return leaves the pieces made so far in graph_. graph_ then tests true, so
    // RunGraph does not rebuild, and without settings_ it fails.
    if (!graph_.create()) return false;
    compressor_ = fromCategory(graph::kCategoryAudioCompressors, kCompressorName);
    if (!compressor_ || !graph_.add(compressor_.get(), kCompressorName)) {
        log_.warn("no TrueSpeech compressor");
        return false;
    }
    sender_ = fromCategory(graph::kCategoryFilters, audio::kSendAudioName);
    if (!sender_ || !graph_.add(sender_.get(), audio::kSendAudioName) ||
        com::failed(
            sender_->QueryInterface(audio::IAudioSendSettings::kIid, settings_.putVoid()))) {
        log_.warn("no audio send filter");
        return false;
    }
    // A null name takes the first audio input device the registry lists.
    capture_ = fromCategory(graph::kCategoryAudioInputDevices, nullptr);
    if (!capture_ || !graph_.add(capture_.get(), kCaptureName)) {
        log_.warn("no sound capture device");
        return false;
    }
    const ComPtr<graph::Pin> out =
        control::firstFreePin(capture_.get(), graph::PinDirection::Output);
    // Render connects downstream from the capture pin. Whether it reached both the compressor and
    // the send filter is only checked in chainRunning.
    if (!out || com::failed(graph_.graph()->Render(out.get()))) {
        log_.warn("the capture pin does not reach the send filter");
        return false;
    }
    if (link_) graph_.listen(link_.get(), kGraphNotifyMessage);
    graph_.graph()->StopWhenReady();
    return true;
}

void SendAudioController::releaseGraph() {
    if (!graph_) return;
    graph_.stopListening();
    graph_.stop();
    // The settings interface is let go before its filter is dropped from the graph, and listening
    // stops first, so a stop produces no queued news.
    settings_.reset();
    graph_.drop(capture_);
    graph_.drop(compressor_);
    graph_.drop(sender_);
    graph_.release();
}

bool SendAudioController::chainRunning() const {
    // The whole chain, not only a graph that runs: a half-built graph sends nothing.
    if (!capture_ || !compressor_ || !sender_) return false;
    // firstFreePin returns null when a filter has no unconnected pin in that direction, so null
    // here means the input is taken.
    const ComPtr<graph::Pin> compressorIn =
        control::firstFreePin(compressor_.get(), graph::PinDirection::Input);
    const ComPtr<graph::Pin> senderIn =
        control::firstFreePin(sender_.get(), graph::PinDirection::Input);
    // Both inputs taken: capture → compressor → send filter.
    return !compressorIn && !senderIn && graph_.isRunning(kStateWaitMs);
}

bool SendAudioController::RunGraph() {
    std::lock_guard lock(lock_);
    // The graph is only rebuilt when none exists; after a partial build, RunGraph goes on with
    // what is there.
    if (!graph_ && !buildGraph()) return false;
    if (!settings_) {
        p_.GraphState = 0;
        return false;
    }
    // The current ID, Password, IPAddress and Port are pushed to the filter on every run, so
    // values set while the graph was stopped take effect.
    PutLogin(p_.ID, p_.Password);
    PutAddress(p_.IPAddress, p_.Port);
    // Listening before the run: the send filter reports a failed login while
    // the graph starts.
    if (link_) graph_.listen(link_.get(), kGraphNotifyMessage);
    // A graph that runs but whose chain is incomplete counts as a failure and is stopped again, so
    // GraphState never reads 1 for a half-built chain.
    const bool ran = graph_.run() && chainRunning();
    if (!ran) {
        graph_.stop();
        p_.GraphState = 0;
        return false;
    }
    p_.GraphState = 1;
    return true;
}

bool SendAudioController::StopGraph() {
    std::lock_guard lock(lock_);
    if (!graph_) return false;
    graph_.stop();
    p_.GraphState = 0;
    // Unregistered, and what the stop itself left queued (a stream error of
    // a delivery cut short) is thrown away: it is no news to the host.
    graph_.stopListening();
    return true;
}

bool SendAudioController::PutAddress(const std::string& address, int32_t port) {
    std::lock_guard lock(lock_);
    p_.IPAddress = address;
    p_.Port = port;
    // The property is stored even when there is no send filter; only the return value reports
    // whether the filter took it.
    return settings_ && com::succeeded(settings_->SetAddress(address.c_str(), port));
}

bool SendAudioController::PutLogin(const std::string& id, const std::string& password) {
    std::lock_guard lock(lock_);
    // Without a send filter, neither ID nor Password changes.
    if (!settings_) return false;
    p_.ID = id;
    p_.Password = password;
    if (com::failed(settings_->SetLogin(id.c_str(), password.c_str()))) return false;
    // What stays in the control is the stored form, never the typed text.
    char user[32], stored[64];
    // For example, PutLogin("admin", "secret") leaves p_.Password holding what GetLogin returns,
    // not "secret".
    if (com::succeeded(settings_->GetLogin(user, sizeof user, stored, sizeof stored)))
        p_.Password = stored;
    return true;
}

// ---- property actions ----------------------------------------------------------------------

void SendAudioController::loginSet(int32_t) {
    // Both ID and Password route here, so setting either one sends the pair, but only when neither
    // is empty.
    if (!settings_ || p_.ID.empty() || p_.Password.empty()) return;
    PutLogin(p_.ID, p_.Password);
}

void SendAudioController::addressSet(int32_t) {
    // An empty address or port 0 is held back until both are usable; PutAddress, by contrast,
    // always stores and sends.
    if (!settings_ || p_.IPAddress.empty() || p_.Port == 0) return;
    settings_->SetAddress(p_.IPAddress.c_str(), p_.Port);
}

void SendAudioController::graphStateSet(int32_t) {
    if (!graph_ || !settings_) return;
    // A put of 1 or 0 runs or stops the graph. Any other value is replaced by the real state; for
    // example, writing 2 while the graph runs leaves 1.
    if (p_.GraphState == 1) {
        RunGraph();
    } else if (p_.GraphState == 0) {
        StopGraph();
    } else {
        p_.GraphState = graph_.isRunning(kStateWaitMs) ? 1 : 0;
    }
}

void SendAudioController::serverVolumeSet(int32_t) {
    if (!graph_ || !settings_) return;
    settings_->SetServerVolume(p_.ServerVolume);
    // After setting the volume, a status request makes the filter report back, which arrives as
    // kAudioVolume and fires GetAudioVolume.
    settings_->RequestStatus();
}

// ---- notifications -------------------------------------------------------------------------

void SendAudioController::handleMessage(uint32_t message) {
    if (message != kGraphNotifyMessage) return;
    struct Raised {
        int32_t code;
        int16_t volume;
    };
    // Events are gathered under the lock and fired only after it is released, so no sink handler
    // runs while the control holds lock_.
    std::vector<Raised> raised;
    {
        std::lock_guard lock(lock_);
        graph_.drainNotifications([&](const graph::GraphEvent& e) {
            switch (e.code()) {
                case notify::kAudioVolume:
                    // The volume travels in the event's first parameter, truncated to int16_t.
                    p_.ServerVolume = int16_t(e.p1());
                    raised.push_back({e.code(), p_.ServerVolume});
                    break;
                case notify::kStreamStopped:
                    // A stopped stream stops the graph itself, so GraphState is 0 before
                    // StreamStopped reaches the host.
                    StopGraph();
                    raised.push_back({e.code(), 0});
                    break;
                case notify::kAudioLoginFail:
                case notify::kAudioMaxConnectFail:
                case notify::kAudioServerError:
                case notify::kAudioSocketError:
                    raised.push_back({e.code(), 0});
                    break;
                default:
                    break;
            }
        });
    }
    // Events are fired in the order the graph queued them; for example, a refused login gives
    // AudioLoginFail, then StreamStopped.
    for (const Raised& r : raised) {
        switch (r.code) {
            case notify::kAudioLoginFail:
                control::fire(sinks_, event::AudioLoginFail);
                break;
            case notify::kAudioMaxConnectFail:
                control::fire(sinks_, event::AudioMaxConnectFail);
                break;
            case notify::kAudioServerError:
                control::fire(sinks_, event::AudioServerError);
                break;
            case notify::kAudioSocketError:
                control::fire(sinks_, event::AudioSocketError);
                break;
            case notify::kStreamStopped:
                control::fire(sinks_, event::StreamStopped);
                break;
            case notify::kAudioVolume:
                // Only the volume event carries an argument: the value already stored in
                // ServerVolume.
                control::fire(sinks_, event::GetAudioVolume, r.volume);
                break;
        }
    }
}

}  // namespace vtl::sendaudio
