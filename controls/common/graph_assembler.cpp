/*
 * Implements the graph helpers. The free functions make filters from the registry and find
 * unconnected pins. GraphAssembler owns one graph plus the video renderer, ACM wrapper and audio
 * renderer it added itself. isRunning, run, listen and stopListening use the graph without
 * checking, so create must have succeeded first. The video-window and still-picture members all go
 * through the renderer's VideoWindow interface and do nothing, or return false, without one.
 * release drops the three held filters and the graph, while removeAll empties the graph but keeps
 * it.
 */
#include "controls/common/graph_assembler.h"

#include <vector>

#include "platform/com/registry.h"
#include "platform/media/still_picture.h"

namespace vtl::control {

using com::S_OK;
using com::succeeded;
using graph::Filter;
using graph::Pin;

ComPtr<Filter> createFilter(const com::Guid& clsid) {
    ComPtr<Filter> filter;
    // A registry failure gives an empty pointer, and the result code is not passed on.
    if (com::failed(com::Registry::instance().create(clsid, &filter))) return {};
    return filter;
}

ComPtr<Filter> createFirst(std::span<const NamedClass> candidates, const NamedClass** chosen) {
    // Candidates are tried in order, and the first one made wins. `chosen` points into the
    // caller's span, so it stays valid only as long as that array does.
    for (const NamedClass& candidate : candidates) {
        if (auto filter = createFilter(candidate.clsid)) {
            if (chosen) *chosen = &candidate;
            return filter;
        }
    }
    return {};
}

namespace {
// Collects every unconnected pin of the given direction; pins that fail GetPin or come back null
// are skipped.
std::vector<ComPtr<Pin>> freePins(Filter* filter, graph::PinDirection direction) {
    std::vector<ComPtr<Pin>> pins;
    for (int i = 0; i < filter->PinCount(); ++i) {
        ComPtr<Pin> pin;
        if (com::failed(filter->GetPin(i, pin.put())) || !pin) continue;
        if (pin->Direction() == direction && !isConnected(pin.get())) pins.push_back(pin);
    }
    return pins;
}
}  // namespace

// Returns at the first match without building a list; pins whose GetPin fails are skipped.
ComPtr<Pin> firstFreePin(Filter* filter, graph::PinDirection direction) {
    for (int i = 0; i < filter->PinCount(); ++i) {
        ComPtr<Pin> pin;
        if (com::failed(filter->GetPin(i, pin.put()))) continue;
        if (pin->Direction() != direction) continue;
        if (isConnected(pin.get())) continue;
        return pin;
    }
    return {};
}

bool isConnected(Pin* pin) {
    ComPtr<Pin> peer;
    // A pin counts as connected only when ConnectedTo returns exactly S_OK and hands back a peer.
    return pin->ConnectedTo(peer.put()) == S_OK && peer;
}

bool GraphAssembler::create() {
    graph_ = graph::createGraph();
    return graph_ != nullptr;
}

void GraphAssembler::release() {
    videoRenderer_.reset();
    acmWrapper_.reset();
    audioRenderer_.reset();
    graph_.reset();
}

bool GraphAssembler::add(Filter* filter, const char* name) {
    // False when there is no graph, the filter is null, or AddFilter fails.
    return graph_ && filter && succeeded(graph_->AddFilter(filter, name));
}

void GraphAssembler::remove(Filter* filter) {
    if (graph_ && filter) graph_->RemoveFilter(filter);
}

void GraphAssembler::drop(ComPtr<Filter>& filter) {
    if (!filter) return;
    // Removed while the pointer is still held, then released.
    remove(filter.get());
    filter.reset();
}

bool GraphAssembler::connect(Filter* from, Filter* to, int attempts) {
    if (!graph_ || !from || !to) return false;
    // The inputs are gathered again for each output, and a skipped pair still counts as a try. For
    // example, with 2 free outputs, 3 free inputs and attempts 4, the pairs o1-i1, o1-i2, o1-i3
    // and o2-i1 are tried, and the fifth try returns false.
    int tried = 0;
    for (const auto& out : freePins(from, graph::PinDirection::Output)) {
        for (const auto& in : freePins(to, graph::PinDirection::Input)) {
            if (tried++ >= attempts) return false;
            // An earlier pair may have taken this input through an inserted filter.
            if (isConnected(in.get())) continue;
            if (succeeded(graph_->Connect(out.get(), in.get()))) return true;
        }
    }
    return false;
}

ComPtr<Filter> GraphAssembler::addFirst(std::span<const NamedClass> candidates) {
    for (const NamedClass& candidate : candidates) {
        ComPtr<Filter> filter = createFilter(candidate.clsid);
        // A filter that is made but fails to join the graph is released when the loop moves on.
        if (filter && add(filter.get(), candidate.name)) return filter;
    }
    return {};
}

void GraphAssembler::removeAll() {
    videoRenderer_.reset();
    acmWrapper_.reset();
    audioRenderer_.reset();
    // The held renderers are released even when there is no graph.
    if (!graph_) return;
    // Removing changes the indices: collect first.
    std::vector<ComPtr<Filter>> members;
    for (int i = 0; i < graph_->FilterCount(); ++i) {
        ComPtr<Filter> filter;
        if (succeeded(graph_->GetFilter(i, filter.put())) && filter) members.push_back(filter);
    }
    for (const auto& filter : members)
        graph_->RemoveFilter(filter.get());
}

bool GraphAssembler::connectVideoRenderer(Filter* upstream,
                                          std::span<const NamedClass> candidates) {
    for (const NamedClass& candidate : candidates) {
        ComPtr<Filter> renderer = createFilter(candidate.clsid);
        if (!renderer) continue;
        // A failed add moves on to the next candidate.
        if (com::failed(graph_->AddFilter(renderer.get(), candidate.name))) continue;
        if (connect(upstream, renderer.get())) {
            videoRenderer_ = std::move(renderer);
            return true;
        }
        // A renderer that would not connect is taken out again, so no unconnected candidates are
        // left in the graph.
        graph_->RemoveFilter(renderer.get());
    }
    log_.warn("no video renderer connects");
    return false;
}

bool GraphAssembler::addVideoRenderer(std::span<const NamedClass> candidates) {
    // An existing renderer is kept, and the candidates are ignored.
    if (videoRenderer_) return true;
    videoRenderer_ = addFirst(candidates);
    if (!videoRenderer_) log_.warn("no video renderer can be made");
    return videoRenderer_ != nullptr;
}

ComPtr<graph::VideoWindow> GraphAssembler::videoWindow() const {
    // Empty when there is no renderer or it does not offer VideoWindow.
    return videoRenderer_ ? videoRenderer_.as<graph::VideoWindow>() : nullptr;
}

bool GraphAssembler::audioBranch(Filter* upstream, int pin, bool withWrapper) {
    auto failBranch = [&] {
        dropAudioBranch();
        return false;
    };
    // On failure addAudioFilters has already dropped both filters.
    if (!addAudioFilters(withWrapper)) return false;
    ComPtr<Pin> out;
    if (com::failed(upstream->GetPin(pin, out.put())) || !out) return failBranch();
    // An output that is already connected counts as success, and the audio filters stay in the
    // graph unjoined.
    if (isConnected(out.get())) return true;
    auto in = firstFreePin(audioRenderer_.get(), graph::PinDirection::Input);
    // Failing here drops the wrapper and renderer, including any kept from earlier calls.
    if (!in || com::failed(graph_->Connect(out.get(), in.get()))) return failBranch();
    return true;
}

bool GraphAssembler::addAudioFilters(bool withWrapper) {
    auto failBranch = [&] {
        dropAudioBranch();
        return false;
    };
    // The wrapper is added only when asked for and not already held.
    if (withWrapper && !acmWrapper_) {
        acmWrapper_ = createFilter(graph::kAcmWrapperClsid);
        if (!acmWrapper_) return failBranch();
        if (com::failed(graph_->AddFilter(acmWrapper_.get(), graph::kAcmWrapperName))) {
            acmWrapper_.reset();
            return failBranch();
        }
    }
    if (!audioRenderer_) {
        const NamedClass* chosen = nullptr;
        // `chosen` points at the kAudioRenderers entry that was made, and its name labels the
        // filter in the graph.
        audioRenderer_ = createFirst(kAudioRenderers, &chosen);
        if (!audioRenderer_) return failBranch();
        if (com::failed(graph_->AddFilter(audioRenderer_.get(), chosen->name))) {
            audioRenderer_.reset();
            return failBranch();
        }
    }
    return true;
}

void GraphAssembler::dropAudioBranch() {
    drop(acmWrapper_);
    drop(audioRenderer_);
}

bool GraphAssembler::setVolume(int32_t volume) const {
    // Volume works only when the audio renderer offers BasicAudio.
    auto basic = audioRenderer_ ? audioRenderer_.as<graph::BasicAudio>() : nullptr;
    return basic && succeeded(basic->SetVolume(volume));
}

bool GraphAssembler::volume(int32_t* volume) const {
    auto basic = audioRenderer_ ? audioRenderer_.as<graph::BasicAudio>() : nullptr;
    return basic && succeeded(basic->GetVolume(volume));
}

bool GraphAssembler::isRunning(uint32_t waitMs) const {
    graph::FilterState st = graph::FilterState::Stopped;
    // st starts as Stopped, so a call that writes nothing reads as not running; any state other
    // than Running gives false.
    graph_->GetState(waitMs, &st);
    return st == graph::FilterState::Running;
}

bool GraphAssembler::run() {
    // The graph gets its default clock before Run.
    graph_->SetDefaultSyncSource();
    return succeeded(graph_->Run());
}

void GraphAssembler::stop() {
    if (graph_) graph_->Stop();
}

void GraphAssembler::listen(com::MessageTarget* target, uint32_t message) {
    graph_->SetNotifyTarget(target, message, 0);
}

void GraphAssembler::stopListening() {
    // Queued events are thrown away before the target is cleared.
    graph_->DiscardEvents();
    graph_->SetNotifyTarget(nullptr, 0, 0);
}

void GraphAssembler::drainNotifications(
    const std::function<void(const graph::GraphEvent&)>& handle) {
    graph::GraphEvent e;
    // graph_ is checked again on every pass because `handle` may release the graph. A zero timeout
    // ends the loop as soon as the queue is empty.
    while (graph_ && graph_->GetEvent(&e, 0) == S_OK)
        handle(e);
}

void GraphAssembler::attachVideoWindow(void* owner, Rect where) {
    auto window = videoWindow();
    if (!window) return;
    // Owner first, then position, then visibility.
    window->SetOwner(owner);
    window->SetWindowPosition(where.x, where.y, where.width, where.height);
    window->SetVisible(true);
}

void GraphAssembler::moveVideoWindow(Rect where) {
    if (auto window = videoWindow())
        window->SetWindowPosition(where.x, where.y, where.width, where.height);
}

void GraphAssembler::detachVideoWindow() {
    if (auto window = videoWindow()) window->SetOwner(nullptr);
}

void GraphAssembler::hideVideoWindow() {
    if (auto window = videoWindow()) {
        // Moved off-screen with zero size before being hidden and losing its owner.
        window->SetWindowPosition(-100, -10, 0, 0);
        window->SetVisible(false);
        window->SetOwner(nullptr);
    }
}

bool GraphAssembler::setFullScreen(bool fullScreen) {
    auto window = videoWindow();
    return window && succeeded(window->SetFullScreen(fullScreen));
}

bool GraphAssembler::copyStill(uint8_t* buffer, int32_t* size) const {
    auto window = videoWindow();
    if (!window || !size) return false;
    int32_t needed = 0;
    // Called with a null buffer, it only reports the size needed.
    if (com::failed(window->GetCurrentImage(&needed, nullptr))) return false;
    if (!buffer) {
        *size = needed;
        return true;
    }
    // For example, if 1000 bytes are needed and *size is 800, *size becomes 1000 and the call
    // returns false so the caller can retry.
    if (*size < needed) {
        *size = needed;
        return false;
    }
    int32_t given = *size;
    if (com::failed(window->GetCurrentImage(&given, buffer))) {
        // A bigger picture arrived between the two calls.
        if (given > *size) *size = given;
        return false;
    }
    *size = given;
    return true;
}

bool GraphAssembler::saveStill(const std::filesystem::path& path) const {
    auto window = videoWindow();
    if (!window || path.empty()) return false;
    // A second try when a bigger picture arrives between asking and copying.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t needed = 0;
        if (com::failed(window->GetCurrentImage(&needed, nullptr)) || needed <= 0) return false;
        std::vector<uint8_t> image(static_cast<size_t>(needed));
        int32_t size = needed;
        if (succeeded(window->GetCurrentImage(&size, image.data()))) {
            // Trimmed to the bytes actually copied before the file is written.
            image.resize(static_cast<size_t>(size));
            return media::writeBmpFile(path, image);
        }
    }
    return false;
}

}  // namespace vtl::control
