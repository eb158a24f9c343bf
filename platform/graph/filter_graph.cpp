/*
 * Implements the media graph: a list of uniquely named member filters whose pins are joined
 * directly, through another member, or through a registered class added on the fly, with rendering
 * chaining filters downstream up to a fixed depth. State changes reach members downstream first. A
 * clock is chosen at the first pause unless one was set, and seeking goes to the first member
 * offering MediaSeeking. Members hold a GraphSite, not the graph, which queues their events and
 * passes on only the last renderer's completion. Connecting, rendering and disconnecting need the
 * graph stopped.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/registry.h"
#include "platform/graph/categories.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/graph.h"
#include "platform/graph/renderers.h"
#include "platform/graph/system_clock.h"
#include "platform/os/log.h"

namespace vtl::graph {
namespace {

const vtl::os::Log kLog("graph");

// How far a transition may chain filters while rendering a pin.
constexpr int kMaxRenderDepth = 5;
// Stream time 0 is this far after Run, so every filter is running by then.
constexpr ReferenceTime kRunLead = 10 * kUnitsPerMs;

// What filters hold of the graph: the event queue and the end-of-stream
// count. It holds nothing of the graph, so a filter thread that reports late
// never reaches a graph that is gone.
class GraphSite final : public com::ComObject<FilterSite> {
  public:
    // A completion is queued only when it is the last renderer's: with two renderers the first
    // kComplete is swallowed and the second queued, and a third would be swallowed too. With no
    // renderers counted, each kComplete passes.
    Result Notify(int32_t code, intptr_t p1, intptr_t p2) override {
        if (code == event::kComplete && !lastRendererDone()) return com::S_OK;
        queue.push(GraphEvent(code, p1, p2));
        return com::S_OK;
    }
    // p1 is stored as 0 because, once data is non-empty, GraphEvent::p1 returns the address of the
    // entry's own copy instead. Null data with size 0 gives an entry with empty data and p1 0.
    Result NotifyWithData(int32_t code, const void* data, size_t size, intptr_t p2) override {
        if (!data && size > 0) return com::E_POINTER;
        const auto* bytes = static_cast<const uint8_t*>(data);
        queue.push(GraphEvent(code, 0, p2, std::vector<uint8_t>(bytes, bytes + size)));
        return com::S_OK;
    }
    // Pause calls this when leaving Stopped, so each new run counts its own completions from zero.
    void startCounting(int renderers) {
        std::lock_guard lock(mutex_);
        renderers_ = renderers;
        completed_ = 0;
    }

    // One queue for the graph's whole life; GetEvent, SetNotifyTarget and DiscardEvents on the
    // graph all reach it.
    EventQueue queue;

  private:
    bool lastRendererDone() {
        std::lock_guard lock(mutex_);
        ++completed_;
        return renderers_ == 0 || completed_ == renderers_;
    }

    std::mutex mutex_;
    // Guarded by mutex_: renderers in this run, and how many reached their end.
    int renderers_ = 0;
    int completed_ = 0;
};

// Asks for pins by index from 0 to PinCount() - 1; an index whose GetPin fails or gives null is
// skipped rather than ending the list.
std::vector<ComPtr<Pin>> pinsOf(Filter* filter) {
    std::vector<ComPtr<Pin>> pins;
    for (int i = 0, n = filter->PinCount(); i < n; ++i) {
        ComPtr<Pin> pin;
        if (filter->GetPin(i, pin.put()) == com::S_OK && pin) pins.push_back(std::move(pin));
    }
    return pins;
}

// A pin counts as free only when ConnectedTo returns E_NOT_CONNECTED; a pin whose ConnectedTo
// fails any other way is left out as well.
std::vector<ComPtr<Pin>> freePins(Filter* filter, PinDirection direction) {
    std::vector<ComPtr<Pin>> pins;
    for (auto& pin : pinsOf(filter)) {
        ComPtr<Pin> peer;
        if (pin->Direction() == direction && pin->ConnectedTo(peer.put()) == E_NOT_CONNECTED) {
            pins.push_back(pin);
        }
    }
    return pins;
}

// The result of ConnectedTo is ignored; the returned pointer is null when no peer was written.
ComPtr<Pin> peerOf(Pin* pin) {
    ComPtr<Pin> peer;
    pin->ConnectedTo(peer.put());
    return peer;
}

// Whether a registered class declares an input that `output` could feed.
bool mayAccept(const com::RegisteredClass& c, Pin* output) {
    // A class that declares no input types is tried for any output. Otherwise the output's types
    // are walked by index until GetMediaType stops returning S_OK, and a declared pair matches on
    // major type, and on subtype unless its subtype is null.
    if (c.inputTypes.empty()) return true;
    MediaType offered;
    bool offersAny = false;
    for (int i = 0; output->GetMediaType(i, &offered) == com::S_OK; ++i) {
        offersAny = true;
        for (const com::TypePair& pair : c.inputTypes) {
            if (pair.majorType == offered.majorType &&
                (pair.subtype.isNull() || pair.subtype == offered.subtype)) {
                return true;
            }
        }
    }
    // An output that offers no type at all cannot be ruled out, so it is treated as able to feed
    // any class.
    return !offersAny;
}

// Graph and MediaSeeking on one object; site_ and rateClock_ are made once in the constructor and
// never replaced.
class FilterGraph final : public com::ComObject<Graph, MediaSeeking> {
  public:
    FilterGraph()
        : site_(com::makeObject<GraphSite>()), rateClock_(com::makeObject<RateReferenceClock>()) {}
    ~FilterGraph() override;

    Result AddFilter(Filter* filter, const std::string& name) override;
    Result RemoveFilter(Filter* filter) override;
    Result FindFilterByName(const std::string& name, Filter** filter) override;
    Result FindFilterByClass(const Guid& clsid, Filter** filter) override;
    int FilterCount() override;
    Result GetFilter(int index, Filter** filter) override;
    Result ConnectDirect(Pin* output, Pin* input, const MediaType* type) override;
    Result Connect(Pin* output, Pin* input) override;
    // Starts at depth 0; each filter chained below adds one and a render call at kMaxRenderDepth
    // fails, so at most five filters follow the given pin.
    Result Render(Pin* output) override { return render(output, 0); }
    Result Disconnect(Pin* pin) override;
    Result Run() override;
    Result Pause() override;
    Result Stop() override;
    Result StopWhenReady() override;
    Result GetState(uint32_t timeoutMs, FilterState* state) override;
    Result SetSyncSource(ReferenceClock* clock) override;
    Result GetSyncSource(ReferenceClock** clock) override;
    Result SetDefaultSyncSource() override;
    Result GetEvent(GraphEvent* event, uint32_t timeoutMs) override {
        return site_->queue.GetEvent(event, timeoutMs);
    }
    Result SetNotifyTarget(com::MessageTarget* target, uint32_t message, intptr_t lparam) override {
        site_->queue.setNotifyTarget(target, message, lparam);
        return com::S_OK;
    }
    Result DiscardEvents() override {
        site_->queue.discardAll();
        return com::S_OK;
    }

    // MediaSeeking, through the first member that offers it.
    Result GetDuration(int64_t* duration) override;
    Result GetCurrentPosition(int64_t* position) override;
    Result GetStopPosition(int64_t* position) override;
    Result SetPositions(const int64_t* current, const int64_t* stop) override;
    Result SetRate(double rate) override;
    Result GetRate(double* rate) override;
    Result GetFrameCount(int64_t* frames) override;
    Result FrameToTime(int64_t frame, int64_t* time) override;

  private:
    // AddFilter keeps each member's name unique within the graph.
    struct Member {
        ComPtr<Filter> filter;
        std::string name;
    };

    std::vector<ComPtr<Filter>> members() const;
    bool contains(Filter* filter) const;
    FilterState state() const;
    // Members with every downstream member ahead of them.
    std::vector<ComPtr<Filter>> downstreamFirst() const;
    int countRenderers() const;
    void breakConnections(Filter* filter);
    Result connectThrough(Filter* middle, Pin* output, Pin* input);
    Result render(Pin* output, int depth);
    Result renderOutputs(Filter* filter, int depth);
    Result addRegistered(const com::RegisteredClass& c, ComPtr<Filter>* filter);
    void applyClock(const ComPtr<ReferenceClock>& clock);
    ComPtr<MediaSeeking> seekingMember() const;
    ReferenceTime clockNow() const;

    const ComPtr<GraphSite> site_;
    mutable std::mutex mutex_;
    // Guarded by mutex_; filters are called with copies, outside it.
    std::vector<Member> members_;
    FilterState state_ = FilterState::Stopped;
    // Null until a clock is chosen; AddFilter hands its current value to every new member.
    ComPtr<ReferenceClock> clock_;
    bool clockChosen_ = false;  // SetSyncSource was called: keep what was chosen
    // Guarded by mutex_: where stream time 0 of the current run lies on the
    // clock, and the clock time at which a run was paused. With a seekable
    // member a Run after such a pause carries on in stream time, so the
    // renderers continue from where they stood.
    bool hasRun_ = false;
    ReferenceTime runStart_ = 0;
    ReferenceTime pausedAt_ = 0;
    // The last rate a seekable member accepted; GetRate reports it without asking the member.
    double rate_ = 1.0;

    // Chosen as the clock when a member can seek and no member is a clock itself; SetRate changes
    // its rate, and Run carries stream time across a pause only when it is the graph's clock.
    const ComPtr<RateReferenceClock> rateClock_;
};

// Stop comes first because Disconnect refuses while the graph is not stopped; then each member
// loses its connections and is given a null site and empty name.
FilterGraph::~FilterGraph() {
    Stop();
    for (auto& filter : members()) {
        breakConnections(filter.get());
        filter->JoinGraph(nullptr, {});
    }
}

// A snapshot taken under mutex_, so callers can walk it and call filters while members are added
// or removed elsewhere.
std::vector<ComPtr<Filter>> FilterGraph::members() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<Filter>> list;
    for (const Member& m : members_)
        list.push_back(m.filter);
    return list;
}

bool FilterGraph::contains(Filter* filter) const {
    std::lock_guard lock(mutex_);
    return std::any_of(members_.begin(), members_.end(),
                       [&](const Member& m) { return m.filter.get() == filter; });
}

FilterState FilterGraph::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// A taken name gets a numbered suffix: if "Renderer" is in use, "Renderer 0001" is tried, then
// "Renderer 0002", and so on. A changed non-empty name gives S_FALSE; an empty name takes the
// filter's own Name() and gives S_OK. Adding a filter that is already a member gives E_INVALIDARG.
Result FilterGraph::AddFilter(Filter* filter, const std::string& name) {
    if (!filter) return com::E_POINTER;
    std::string unique = name.empty() ? filter->Name() : name;
    ComPtr<ReferenceClock> clock;
    {
        std::lock_guard lock(mutex_);
        for (const Member& m : members_) {
            if (m.filter.get() == filter) return com::E_INVALIDARG;
        }
        auto taken = [&](const std::string& n) {
            return std::any_of(members_.begin(), members_.end(),
                               [&](const Member& m) { return m.name == n; });
        };
        const std::string base = unique;
        for (int i = 1; taken(unique); ++i) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, " %04d", i);
            unique = base + suffix;
        }
        members_.push_back({ComPtr<Filter>(filter), unique});
        clock = clock_;
    }
    // The site and the clock copied with the entry are handed over after the lock is dropped.
    filter->JoinGraph(site_.get(), unique);
    filter->SetSyncSource(clock.get());
    return unique == name || name.empty() ? com::S_OK : com::S_FALSE;
}

void FilterGraph::breakConnections(Filter* filter) {
    for (auto& pin : pinsOf(filter))
        Disconnect(pin.get());
}

Result FilterGraph::RemoveFilter(Filter* filter) {
    if (!filter) return com::E_POINTER;
    // Keeps the filter alive until this returns, even after its member entry, which held a
    // reference, is erased.
    ComPtr<Filter> held(filter);
    if (!contains(filter)) return E_NOT_IN_GRAPH;
    // Stopping one member of a running graph could leave its neighbours
    // waiting on each other; the whole graph stops instead.
    if (state() != FilterState::Stopped) Stop();
    // Called even when the graph was already stopped; the Stop above also lets Disconnect, which
    // needs a stopped graph, break the connections.
    filter->Stop();
    breakConnections(filter);
    filter->JoinGraph(nullptr, {});
    filter->SetSyncSource(nullptr);
    std::lock_guard lock(mutex_);
    std::erase_if(members_, [&](const Member& m) { return m.filter.get() == filter; });
    return com::S_OK;
}

// Exact name match only; with no match *filter stays null and E_FAIL is returned.
Result FilterGraph::FindFilterByName(const std::string& name, Filter** filter) {
    if (!filter) return com::E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(mutex_);
    for (const Member& m : members_) {
        if (m.name == name) return com::giveOut(m.filter.get(), filter);
    }
    return com::E_FAIL;
}

// Returns the first member, in insertion order, whose GetClassID succeeds and matches.
Result FilterGraph::FindFilterByClass(const Guid& clsid, Filter** filter) {
    if (!filter) return com::E_POINTER;
    *filter = nullptr;
    for (auto& member : members()) {
        Guid id;
        if (member->GetClassID(&id) == com::S_OK && id == clsid) {
            return com::giveOut(member.get(), filter);
        }
    }
    return com::E_FAIL;
}

int FilterGraph::FilterCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(members_.size());
}

Result FilterGraph::GetFilter(int index, Filter** filter) {
    if (!filter) return com::E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(mutex_);
    // An index out of range gives S_FALSE with *filter null rather than an error, so callers can
    // walk indices until it appears.
    if (index < 0 || index >= static_cast<int>(members_.size())) return com::S_FALSE;
    return com::giveOut(members_[index].filter.get(), filter);
}

// Both owning filters must be members and the graph stopped; type is passed to the output pin as
// given, null included.
Result FilterGraph::ConnectDirect(Pin* output, Pin* input, const MediaType* type) {
    if (!output || !input) return com::E_POINTER;
    if (output->Direction() != PinDirection::Output || input->Direction() != PinDirection::Input) {
        return com::E_INVALIDARG;
    }
    if (!contains(output->OwnerFilter()) || !contains(input->OwnerFilter())) return E_NOT_IN_GRAPH;
    if (state() != FilterState::Stopped) return E_NOT_STOPPED;
    return output->Connect(input, type);
}

// Tries each free input of middle; once one accepts output, each free output of middle is tried
// against input. When none reaches input, output is disconnected again, which also frees that
// input of middle, and the next input is tried.
Result FilterGraph::connectThrough(Filter* middle, Pin* output, Pin* input) {
    for (auto& middleIn : freePins(middle, PinDirection::Input)) {
        if (com::failed(ConnectDirect(output, middleIn.get(), nullptr))) continue;
        for (auto& middleOut : freePins(middle, PinDirection::Output)) {
            if (com::succeeded(ConnectDirect(middleOut.get(), input, nullptr))) return com::S_OK;
        }
        Disconnect(output);
    }
    return E_CANNOT_CONNECT;
}

// When AddFilter fails, the new filter is released and its failure returned.
Result FilterGraph::addRegistered(const com::RegisteredClass& c, ComPtr<Filter>* filter) {
    Result r = com::Registry::instance().create(c.clsid, filter);
    if (com::failed(r)) {
        kLog.info("cannot create \"%s\": %s", c.name.c_str(), com::resultText(r).c_str());
        return r;
    }
    r = AddFilter(filter->get(), c.name);
    if (com::failed(r)) filter->reset();
    return r;
}

Result FilterGraph::Connect(Pin* output, Pin* input) {
    if (!output || !input) return com::E_POINTER;
    Result r = ConnectDirect(output, input, nullptr);
    // These results mean no filter in between could help (wrong state, pins outside the graph or
    // in the wrong direction, or pins already taken), so they end the attempt; any other failure
    // goes on to members, then to registered classes.
    if (com::succeeded(r) || r == E_NOT_STOPPED || r == E_NOT_IN_GRAPH || r == com::E_INVALIDARG ||
        r == E_ALREADY_CONNECTED) {
        return r;
    }
    for (auto& member : members()) {
        if (member.get() == output->OwnerFilter() || member.get() == input->OwnerFilter()) continue;
        if (com::succeeded(connectThrough(member.get(), output, input))) return com::S_OK;
    }
    // Classes are tried in the order classesInCategory gives them; one at or below kMeritDoNotUse,
    // or one that cannot take the output's types, is skipped, and one that fails to bridge is
    // removed again.
    for (const auto& c : com::Registry::instance().classesInCategory(kCategoryFilters)) {
        if (c.merit <= kMeritDoNotUse || !mayAccept(c, output)) continue;
        ComPtr<Filter> middle;
        if (com::failed(addRegistered(c, &middle))) continue;
        if (com::succeeded(connectThrough(middle.get(), output, input))) return com::S_OK;
        RemoveFilter(middle.get());
    }
    return E_CANNOT_CONNECT;
}

// Stops at the first output that cannot be rendered. A filter with no free outputs succeeds at
// once, which is how a renderer ends the chain.
Result FilterGraph::renderOutputs(Filter* filter, int depth) {
    for (auto& out : freePins(filter, PinDirection::Output)) {
        const Result r = render(out.get(), depth);
        if (com::failed(r)) return r;
    }
    return com::S_OK;
}

Result FilterGraph::render(Pin* output, int depth) {
    if (!output) return com::E_POINTER;
    if (output->Direction() != PinDirection::Output) return com::E_INVALIDARG;
    if (state() != FilterState::Stopped) return E_NOT_STOPPED;
    if (depth >= kMaxRenderDepth) return E_CANNOT_RENDER;
    // Existing members come first: the output joins a free input of another member only if
    // everything that member then outputs can be rendered too; otherwise this link is undone and
    // the next input is tried.
    for (auto& member : members()) {
        if (member.get() == output->OwnerFilter()) continue;
        for (auto& in : freePins(member.get(), PinDirection::Input)) {
            if (com::failed(ConnectDirect(output, in.get(), nullptr))) continue;
            if (com::succeeded(renderOutputs(member.get(), depth + 1))) return com::S_OK;
            Disconnect(output);
        }
    }
    // Then registered classes are added one at a time; a class none of whose inputs lead to a full
    // render is removed again before the next is tried.
    for (const auto& c : com::Registry::instance().classesInCategory(kCategoryFilters)) {
        if (c.merit <= kMeritDoNotUse || !mayAccept(c, output)) continue;
        ComPtr<Filter> next;
        if (com::failed(addRegistered(c, &next))) continue;
        for (auto& in : freePins(next.get(), PinDirection::Input)) {
            if (com::failed(ConnectDirect(output, in.get(), nullptr))) continue;
            if (com::succeeded(renderOutputs(next.get(), depth + 1))) return com::S_OK;
            Disconnect(output);
        }
        RemoveFilter(next.get());
    }
    return E_CANNOT_RENDER;
}

// Both ends are disconnected, the peer found before the pin lets go of it; the pin's own result is
// returned, and Disconnect is still called on a pin with no peer.
Result FilterGraph::Disconnect(Pin* pin) {
    if (!pin) return com::E_POINTER;
    if (state() != FilterState::Stopped) return E_NOT_STOPPED;
    ComPtr<Pin> peer = peerOf(pin);
    const Result r = pin->Disconnect();
    if (peer) peer->Disconnect();
    return r;
}

// Repeated passes move a member into the result once every member its connected outputs feed has
// been placed. For members added as A, B, C with A feeding B and B feeding C, the passes place C,
// then B, then A.
std::vector<ComPtr<Filter>> FilterGraph::downstreamFirst() const {
    std::vector<ComPtr<Filter>> left = members();
    std::vector<ComPtr<Filter>> ordered;
    auto placed = [&](Filter* f) {
        return std::any_of(ordered.begin(), ordered.end(), [&](auto& o) { return o.get() == f; });
    };
    while (!left.empty()) {
        const size_t before = left.size();
        for (auto it = left.begin(); it != left.end();) {
            bool ready = true;
            for (auto& pin : pinsOf(it->get())) {
                if (pin->Direction() != PinDirection::Output) continue;
                ComPtr<Pin> peer = peerOf(pin.get());
                Filter* below = peer ? peer->OwnerFilter() : nullptr;
                if (below && below != it->get() && !placed(below) &&
                    std::any_of(left.begin(), left.end(),
                                [&](auto& l) { return l.get() == below; })) {
                    ready = false;
                }
            }
            if (ready) {
                ordered.push_back(*it);
                it = left.erase(it);
            } else {
                ++it;
            }
        }
        if (left.size() == before) {  // a loop: cannot happen with one-way pins, but never spin
            ordered.insert(ordered.end(), left.begin(), left.end());
            break;
        }
    }
    return ordered;
}

// A renderer here is a member with a connected input and no connected output, so an unlinked
// member counts as none. The count sets how many kComplete notifications the site waits for.
int FilterGraph::countRenderers() const {
    int renderers = 0;
    for (auto& member : members()) {
        bool fed = false, feeds = false;
        for (auto& pin : pinsOf(member.get())) {
            if (!peerOf(pin.get())) continue;
            (pin->Direction() == PinDirection::Input ? fed : feeds) = true;
        }
        if (fed && !feeds) ++renderers;
    }
    return renderers;
}

Result FilterGraph::Pause() {
    const FilterState from = state();
    if (from == FilterState::Paused) return com::S_OK;
    // Only when leaving Stopped: choose the default clock unless SetSyncSource chose one, reset
    // the completion count, and tell each picture member to show a frame while paused only when
    // some member can seek.
    if (from == FilterState::Stopped) {
        bool chosen;
        {
            std::lock_guard lock(mutex_);
            chosen = clockChosen_;
        }
        if (!chosen) SetDefaultSyncSource();
        site_->startCounting(countRenderers());
        const bool seekable = seekingMember() != nullptr;
        for (auto& member : members()) {
            if (auto picture = ComPtr<Filter>(member).as<PausedPicture>()) {
                picture->SetShowWhilePaused(seekable);
            }
        }
    }
    // Going from Running, the clock time is kept so Run can shift stream time by the paused span
    // and GetCurrentPosition can report the position reached.
    if (from == FilterState::Running) {
        const ReferenceTime now = clockNow();
        std::lock_guard lock(mutex_);
        pausedAt_ = now;
    }
    // Members downstream pause before those feeding them; a failure stops the whole graph and
    // returns that member's result.
    for (auto& filter : downstreamFirst()) {
        const Result r = filter->Pause();
        if (com::failed(r)) {
            kLog.warn("\"%s\" cannot pause: %s", filter->Name().c_str(),
                      com::resultText(r).c_str());
            Stop();
            return r;
        }
    }
    std::lock_guard lock(mutex_);
    state_ = FilterState::Paused;
    return com::S_OK;
}

Result FilterGraph::Run() {
    if (state() == FilterState::Running) return com::S_OK;
    if (state() == FilterState::Stopped) {
        const Result r = Pause();
        if (com::failed(r)) return r;
    }
    ComPtr<ReferenceClock> clock;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    ReferenceTime start = 0;
    // Resuming on rateClock_ after a pause shifts stream time 0 by the paused span: run starting
    // at clock 100, paused at 150, resumed at 400 gives 100 + (400 - 150) = 350, so stream time
    // goes on from 50. Any other case starts kRunLead after now, and with no clock, or a failing
    // GetTime, start stays 0.
    if (clock && com::succeeded(clock->GetTime(&start))) {
        std::lock_guard lock(mutex_);
        if (hasRun_ && clock_.get() == rateClock_.get()) {
            start = runStart_ + (start - pausedAt_);
        } else {
            start += kRunLead;
        }
    }
    for (auto& filter : downstreamFirst()) {
        const Result r = filter->Run(start);
        if (com::failed(r)) {
            kLog.warn("\"%s\" cannot run: %s", filter->Name().c_str(), com::resultText(r).c_str());
            Stop();
            return r;
        }
    }
    std::lock_guard lock(mutex_);
    state_ = FilterState::Running;
    hasRun_ = true;
    runStart_ = start;
    return com::S_OK;
}

// Every member is told to stop even after one fails, and any failure gives E_FAIL. Clearing
// hasRun_ makes the next Run start stream time afresh.
Result FilterGraph::Stop() {
    Result result = com::S_OK;
    for (auto& filter : downstreamFirst()) {
        if (com::failed(filter->Stop())) result = com::E_FAIL;
    }
    std::lock_guard lock(mutex_);
    state_ = FilterState::Stopped;
    hasRun_ = false;
    return result;
}

// Passes through Paused, then stops whether or not that pause succeeded; the Pause result is what
// the caller sees.
Result FilterGraph::StopWhenReady() {
    const Result r = Pause();
    Stop();
    return r;
}

// The timeout is ignored; the state is read at once.
Result FilterGraph::GetState(uint32_t, FilterState* state) {
    if (!state) return com::E_POINTER;
    *state = this->state();
    return com::S_OK;
}

void FilterGraph::applyClock(const ComPtr<ReferenceClock>& clock) {
    for (auto& filter : members())
        filter->SetSyncSource(clock.get());
}

// A null clock is accepted and handed to members as well; clockChosen_ stays set, so no later
// Pause picks a default, even after a null choice.
Result FilterGraph::SetSyncSource(ReferenceClock* clock) {
    ComPtr<ReferenceClock> held(clock);
    {
        std::lock_guard lock(mutex_);
        clock_ = held;
        clockChosen_ = true;
    }
    applyClock(held);
    return com::S_OK;
}

// The caller gets an added reference, or null when no clock is set.
Result FilterGraph::GetSyncSource(ReferenceClock** clock) {
    if (!clock) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    *clock = clock_.get();
    if (clock_) clock_->AddRef();
    return com::S_OK;
}

// Prefers the first member that is itself a clock, then rateClock_ when some member can seek, then
// a new system clock. Unlike SetSyncSource it leaves clockChosen_ unset, so each Pause from
// Stopped chooses again.
Result FilterGraph::SetDefaultSyncSource() {
    ComPtr<ReferenceClock> chosen;
    for (auto& filter : members()) {
        chosen = filter.as<ReferenceClock>();
        if (chosen) break;
    }
    if (!chosen && seekingMember()) chosen = rateClock_;
    if (!chosen) chosen = com::makeObject<SystemReferenceClock>();
    {
        std::lock_guard lock(mutex_);
        clock_ = chosen;
    }
    applyClock(chosen);
    return com::S_OK;
}

// First member in insertion order that offers MediaSeeking; every seeking call on the graph goes
// to it.
ComPtr<MediaSeeking> FilterGraph::seekingMember() const {
    for (auto& member : members()) {
        if (auto seeking = ComPtr<Filter>(member).as<MediaSeeking>()) return seeking;
    }
    return {};
}

ReferenceTime FilterGraph::clockNow() const {
    ComPtr<ReferenceClock> clock;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    // Stays 0 when no clock is set or GetTime does not write a time.
    ReferenceTime now = 0;
    if (clock) clock->GetTime(&now);
    return now;
}

Result FilterGraph::GetDuration(int64_t* duration) {
    if (!duration) return com::E_POINTER;
    const auto seeking = seekingMember();
    return seeking ? seeking->GetDuration(duration) : com::E_NOTIMPL;
}

Result FilterGraph::GetStopPosition(int64_t* position) {
    if (!position) return com::E_POINTER;
    const auto seeking = seekingMember();
    return seeking ? seeking->GetStopPosition(position) : com::E_NOTIMPL;
}

// The position the member started from, plus the stream time that has run
// since (the clock already runs at the rate), up to the stop position.
Result FilterGraph::GetCurrentPosition(int64_t* position) {
    if (!position) return com::E_POINTER;
    const auto seeking = seekingMember();
    if (!seeking) return com::E_NOTIMPL;
    int64_t base = 0, stop = 0;
    Result r = seeking->GetCurrentPosition(&base);
    if (com::failed(r)) return r;
    r = seeking->GetStopPosition(&stop);
    if (com::failed(r)) return r;
    const FilterState now = state();
    // Base 0, run starting at clock 1000 and now 1600 gives 600; with a stop position of 500 the
    // result clamps to 500. Elapsed time below 0, as within kRunLead after Run, counts as 0, and a
    // stopped graph adds nothing to base.
    const ReferenceTime time = now == FilterState::Running ? clockNow() : 0;
    ReferenceTime elapsed = 0;
    {
        std::lock_guard lock(mutex_);
        if (hasRun_ && now == FilterState::Running) elapsed = time - runStart_;
        if (hasRun_ && now == FilterState::Paused) elapsed = pausedAt_ - runStart_;
    }
    *position = std::clamp<int64_t>(base + std::max<ReferenceTime>(0, elapsed), 0,
                                    std::max<int64_t>(0, stop));
    return com::S_OK;
}

// Stops the graph, applies the positions, drops events queued before the seek, then returns to the
// earlier state. Stop clears hasRun_, so a resumed run starts stream time afresh. A failed seek's
// result wins over a failure to resume.
Result FilterGraph::SetPositions(const int64_t* current, const int64_t* stop) {
    const auto seeking = seekingMember();
    if (!seeking) return com::E_NOTIMPL;
    const FilterState was = state();
    if (was != FilterState::Stopped) Stop();
    const Result r = seeking->SetPositions(current, stop);
    site_->queue.discardAll();
    Result resumed = com::S_OK;
    if (was == FilterState::Paused) resumed = Pause();
    if (was == FilterState::Running) resumed = Run();
    return com::failed(r) ? r : resumed;
}

Result FilterGraph::SetRate(double rate) {
    // Written as !(rate >= 0) so NaN is rejected along with negatives; 0 is accepted.
    if (!(rate >= 0)) return com::E_INVALIDARG;
    const auto seeking = seekingMember();
    if (!seeking) return com::E_NOTIMPL;
    const Result r = seeking->SetRate(rate);
    if (com::failed(r)) return r;
    // The rate clock and rate_ change only after the member has accepted the rate.
    rateClock_->setRate(rate);
    std::lock_guard lock(mutex_);
    rate_ = rate;
    return com::S_OK;
}

Result FilterGraph::GetRate(double* rate) {
    if (!rate) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    *rate = rate_;
    return com::S_OK;
}

Result FilterGraph::GetFrameCount(int64_t* frames) {
    if (!frames) return com::E_POINTER;
    const auto seeking = seekingMember();
    return seeking ? seeking->GetFrameCount(frames) : com::E_NOTIMPL;
}

Result FilterGraph::FrameToTime(int64_t frame, int64_t* time) {
    if (!time) return com::E_POINTER;
    const auto seeking = seekingMember();
    return seeking ? seeking->FrameToTime(frame, time) : com::E_NOTIMPL;
}

}  // namespace

// Any exception while constructing the graph gives a null pointer instead.
ComPtr<Graph> createGraph() {
    try {
        return com::makeObject<FilterGraph>();
    } catch (...) {
        return {};
    }
}

}  // namespace vtl::graph
