/*
 * Implements the pin and filter base classes. An output pin drives each connection: Connect
 * chooses a type, tryConnect applies it on both sides through the receiver's ReceiveConnection,
 * decideAllocator settles the buffers, and any failure undoes both pins. Input pins let Receive
 * and EndOfStream into the filter only through the enterStreaming/leaveStreaming counter, and Stop
 * waits for that counter to reach zero before it calls OnStop. BaseFilter writes the atomic state
 * under mutex_ and copies the site and the clock out of the lock before calling them. Pins forward
 * reference counting to their filter.
 */
#include "platform/graph/base_filter.h"

#include "platform/graph/memory_allocator.h"

namespace vtl::graph {

// ---- BasePin ----

BasePin::BasePin(BaseFilter* filter, std::string name, PinDirection direction)
    : filter_(filter), name_(std::move(name)), direction_(direction) {}

Result BasePin::QueryInterface(const Guid& iid, void** out) {
    if (!out) return com::E_POINTER;
    // Only Pin and Unknown are answered here, so a derived pin that offers another interface must
    // override this method.
    if (iid == Pin::kIid || iid == Unknown::kIid) {
        *out = static_cast<Pin*>(this);
        AddRef();
        return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
}

uint32_t BasePin::AddRef() {
    // A pin has no count of its own. A reference to a pin keeps the whole filter alive, and with
    // it the pin stored in pins_.
    return filter_->AddRef();
}
uint32_t BasePin::Release() {
    return filter_->Release();
}

Filter* BasePin::OwnerFilter() {
    return filter_;
}

Result BasePin::Disconnect() {
    // Disconnecting a pin that is not connected returns S_FALSE, not a failure, so both ends of a
    // link can be disconnected in either order.
    if (!peer_) return com::S_FALSE;
    if (!filterStopped()) return E_NOT_STOPPED;
    clearConnection();
    return com::S_OK;
}

void BasePin::clearConnection() {
    // BreakConnect runs while peer_ and type_ still describe the old connection.
    BreakConnect();
    peer_.reset();
    type_ = MediaType{};
}

Result BasePin::ConnectedTo(Pin** peer) {
    if (!peer) return com::E_POINTER;
    *peer = peer_.get();
    if (!peer_) return E_NOT_CONNECTED;
    peer_->AddRef();
    return com::S_OK;
}

Result BasePin::ConnectionMediaType(MediaType* type) {
    if (!type) return com::E_POINTER;
    if (!peer_) return E_NOT_CONNECTED;
    *type = type_;
    return com::S_OK;
}

Result BasePin::GetMediaType(int index, MediaType* type) {
    if (!type) return com::E_POINTER;
    // Negative indexes are refused here, so a ProposeMediaType override only sees an index of 0 or
    // more.
    if (index < 0) return com::E_INVALIDARG;
    return ProposeMediaType(index, type);
}

// By default a pin proposes nothing, and Connect then relies on the receiver's proposals.
Result BasePin::ProposeMediaType(int, MediaType*) {
    return com::S_FALSE;
}

Result BasePin::SetMediaType(const MediaType& type) {
    // Called before the peer is asked, from tryConnect and ReceiveConnection, and again from
    // Receive when a sample carries a new type.
    type_ = type;
    return com::S_OK;
}

Result BasePin::CompleteConnect(Pin*) {
    return com::S_OK;
}

bool BasePin::filterStopped() const {
    return filter_->state() == FilterState::Stopped;
}

// ---- OutputPin ----

Result OutputPin::Connect(Pin* receiver, const MediaType* type) {
    if (!receiver) return com::E_POINTER;
    if (peer_) return E_ALREADY_CONNECTED;
    if (!filterStopped()) return E_NOT_STOPPED;
    if (receiver->Direction() != PinDirection::Input) return com::E_INVALIDARG;

    // A type counts as complete only when both GUIDs are set and its format holds something other
    // than the first alternative. A complete type is tried alone, with no search for other types.
    const bool complete =
        type && !type->majorType.isNull() && !type->subtype.isNull() && type->format.index() != 0;
    if (complete) return tryConnect(receiver, *type);

    // Our own preferences first, then the top-down form of our RGB types
    // (which sinks drawing into memory ask for), then the receiver's; each
    // narrowed by the partial type the caller gave.
    Result last = E_NO_ACCEPTABLE_TYPES;
    // Each candidate must match the partial type and pass this pin's CheckMediaType before
    // tryConnect. Only E_SIZE_NOT_AGREED replaces the default result, so a buffer disagreement is
    // reported ahead of a plain type mismatch.
    auto attempt = [&](const MediaType& candidate) {
        if (type && !candidate.matches(*type)) return false;
        if (CheckMediaType(candidate) != com::S_OK) return false;
        const Result r = tryConnect(receiver, candidate);
        if (r == E_SIZE_NOT_AGREED) last = r;
        return com::succeeded(r);
    };
    MediaType candidate;
    for (int i = 0; GetMediaType(i, &candidate) == com::S_OK; ++i) {
        if (attempt(candidate)) return com::S_OK;
    }
    for (int i = 0; GetMediaType(i, &candidate) == com::S_OK; ++i) {
        VideoInfo* info = candidate.video();
        if (!info || info->height <= 0 || !isRgbSubtype(candidate.subtype)) continue;
        // A negative height marks top-down rows: a 640x480 RGB proposal is retried as 640x-480.
        // Types that are already top-down are skipped above.
        info->height = -info->height;
        if (attempt(candidate)) return com::S_OK;
    }
    // The receiver's proposals still pass through attempt, so this pin's CheckMediaType must
    // accept them too.
    for (int i = 0; receiver->GetMediaType(i, &candidate) == com::S_OK; ++i) {
        if (attempt(candidate)) return com::S_OK;
    }
    // Reached when no candidate connected. The result is E_SIZE_NOT_AGREED if any try failed on
    // buffers, otherwise E_NO_ACCEPTABLE_TYPES.
    return last;
}

Result OutputPin::tryConnect(Pin* receiver, const MediaType& type) {
    // The type is checked again here because a complete type reaches this method without going
    // through attempt.
    if (CheckMediaType(type) != com::S_OK) return E_TYPE_NOT_ACCEPTED;
    Result r = SetMediaType(type);
    if (com::failed(r)) return r;
    // The connection is put in place before the receiver is asked. Every failure below undoes it
    // through clearConnection.
    peer_ = ComPtr<Pin>(receiver);
    r = receiver->ReceiveConnection(this, type);
    if (com::succeeded(r)) {
        r = decideAllocator(receiver);
        if (com::succeeded(r)) r = CompleteConnect(receiver);
        // The receiver has already accepted, so its side must be undone here. When
        // ReceiveConnection itself fails, an InputPin has already cleared itself.
        if (com::failed(r)) receiver->Disconnect();
    }
    if (com::failed(r)) {
        // decideAllocator stores an allocator only when it succeeds, but CompleteConnect can fail
        // after that, so the allocator is dropped as well.
        allocator_.reset();
        clearConnection();
        return r;
    }
    return com::S_OK;
}

Result OutputPin::decideAllocator(Pin* receiver) {
    AllocatorProperties downstream;
    // The result is ignored. downstream keeps its default values when the receiver does not
    // implement this call, and InputPin returns E_NOTIMPL.
    receiver->GetAllocatorRequirements(&downstream);
    ComPtr<Allocator> allocator;
    // The receiver's allocator is preferred. A new MemoryAllocator is made here only when the
    // receiver fails or gives none.
    if (com::failed(receiver->GetAllocator(allocator.put())) || !allocator) {
        allocator = com::makeObject<MemoryAllocator>();
    }
    AllocatorProperties wanted;
    Result r = DecideBufferSize(downstream, &wanted);
    if (com::failed(r)) return r;
    AllocatorProperties granted;
    r = allocator->SetProperties(wanted, &granted);
    if (com::failed(r)) return r;
    // The allocator may grant less than was asked. For example, asking for 4 buffers and getting 2
    // fails with E_SIZE_NOT_AGREED, and Connect then moves on to the next type. Getting more than
    // asked is accepted.
    if (granted.bufferSize < wanted.bufferSize || granted.buffers < wanted.buffers) {
        filter_->log().warn("pin \"%s\": allocator granted %d x %d bytes, %d x %d asked",
                            name_.c_str(), granted.buffers, granted.bufferSize, wanted.buffers,
                            wanted.bufferSize);
        return E_SIZE_NOT_AGREED;
    }
    // On InputPin this replaces any allocator that GetAllocator created.
    r = receiver->NotifyAllocator(allocator.get());
    if (com::failed(r)) return r;
    // The allocator is stored only after the receiver agreed, so Active, Inactive and
    // GetDeliveryBuffer only see a settled allocator.
    allocator_ = std::move(allocator);
    return com::S_OK;
}

Result OutputPin::Disconnect() {
    if (!peer_) return com::S_FALSE;
    if (!filterStopped()) return E_NOT_STOPPED;
    // This pin's allocator reference is dropped here. The receiver keeps its own reference until
    // it disconnects.
    allocator_.reset();
    clearConnection();
    return com::S_OK;
}

Result OutputPin::Active() {
    // BaseFilter::Pause calls this only for connected pins. A pin without an allocator has nothing
    // to commit.
    return allocator_ ? allocator_->Commit() : com::S_OK;
}

Result OutputPin::Inactive() {
    return allocator_ ? allocator_->Decommit() : com::S_OK;
}

Result OutputPin::GetDeliveryBuffer(Sample** sample) {
    // Fails until a connection has settled an allocator.
    if (!allocator_) return E_NOT_CONNECTED;
    return allocator_->GetBuffer(sample);
}

Result OutputPin::Deliver(Sample* sample) {
    // The streaming thread reads peer_ without a lock. This holds because connections change only
    // while the filter is stopped.
    return peer_ ? peer_->Receive(sample) : E_NOT_CONNECTED;
}

Result OutputPin::DeliverEndOfStream() {
    return peer_ ? peer_->EndOfStream() : E_NOT_CONNECTED;
}

Result OutputPin::DeliverBeginFlush() {
    return peer_ ? peer_->BeginFlush() : E_NOT_CONNECTED;
}

Result OutputPin::DeliverEndFlush() {
    return peer_ ? peer_->EndFlush() : E_NOT_CONNECTED;
}

// ---- InputPin ----

Result InputPin::ReceiveConnection(Pin* connector, const MediaType& type) {
    if (!connector) return com::E_POINTER;
    if (peer_) return E_ALREADY_CONNECTED;
    if (!filterStopped()) return E_NOT_STOPPED;
    // If this check fails, tryConnect gets E_TYPE_NOT_ACCEPTED and undoes its own side.
    if (CheckMediaType(type) != com::S_OK) return E_TYPE_NOT_ACCEPTED;
    Result r = SetMediaType(type);
    if (com::failed(r)) return r;
    peer_ = ComPtr<Pin>(connector);
    // If CompleteConnect fails, the type and the peer are cleared again, so the pin is left
    // unconnected.
    r = CompleteConnect(connector);
    if (com::failed(r)) {
        clearConnection();
        return r;
    }
    return com::S_OK;
}

Result InputPin::Disconnect() {
    if (!peer_) return com::S_FALSE;
    if (!filterStopped()) return E_NOT_STOPPED;
    allocator_.reset();
    clearConnection();
    return com::S_OK;
}

Result InputPin::GetAllocator(Allocator** allocator) {
    if (!allocator) return com::E_POINTER;
    // The allocator is created on the first request and then kept, so repeated calls give out the
    // same one.
    if (!allocator_) allocator_ = com::makeObject<MemoryAllocator>();
    return com::giveOut(allocator_.get(), allocator);
}

Result InputPin::NotifyAllocator(Allocator* allocator) {
    if (!allocator) return com::E_POINTER;
    // The assignment takes a new reference and releases any previous allocator.
    allocator_ = ComPtr<Allocator>(allocator);
    return com::S_OK;
}

// Lets one streaming call into the filter, or none once it is stopped.
class StreamingScope {
  public:
    // The gate is entered in the constructor and left in the destructor only if entry succeeded,
    // so every return path of Receive and EndOfStream leaves the count balanced.
    explicit StreamingScope(BaseFilter* filter)
        : filter_(filter), inside_(filter->enterStreaming()) {}
    ~StreamingScope() {
        if (inside_) filter_->leaveStreaming();
    }
    bool inside() const { return inside_; }

  private:
    BaseFilter* filter_;
    bool inside_;
};

Result InputPin::Receive(Sample* sample) {
    if (!sample) return com::E_POINTER;
    StreamingScope scope(filter_);
    if (!scope.inside()) return E_WRONG_STATE;
    // During a flush, samples are dropped with S_FALSE while the call is still inside the gate.
    if (flushing_) return com::S_FALSE;
    MediaType changed;
    // S_OK from the sample means it carries a new type. That type is checked and adopted before
    // OnReceive sees the data, and a rejected type drops the sample.
    if (sample->GetMediaType(&changed) == com::S_OK) {
        if (CheckMediaType(changed) != com::S_OK) return E_TYPE_NOT_ACCEPTED;
        SetMediaType(changed);
    }
    return OnReceive(sample);
}

Result InputPin::EndOfStream() {
    StreamingScope scope(filter_);
    if (!scope.inside()) return E_WRONG_STATE;
    if (flushing_) return com::S_FALSE;
    return OnEndOfStream();
}

Result InputPin::BeginFlush() {
    // flushing_ is set before OnBeginFlush, so samples that arrive while the hook runs are already
    // dropped. EndFlush clears it only after OnEndFlush.
    flushing_ = true;
    OnBeginFlush();
    return com::S_OK;
}

Result InputPin::EndFlush() {
    OnEndFlush();
    flushing_ = false;
    return com::S_OK;
}

// ---- BaseFilter ----

BaseFilter::BaseFilter(const Guid& clsid, std::string defaultName)
    : log_(defaultName), clsid_(clsid), name_(std::move(defaultName)) {}

BaseFilter::~BaseFilter() = default;

Result BaseFilter::GetClassID(Guid* clsid) {
    if (!clsid) return com::E_POINTER;
    *clsid = clsid_;
    return com::S_OK;
}

FilterState BaseFilter::state() const {
    return state_.load(std::memory_order_acquire);
}

ReferenceTime BaseFilter::streamStart() const {
    std::lock_guard lock(mutex_);
    return streamStart_;
}

ComPtr<ReferenceClock> BaseFilter::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

Result BaseFilter::Stop() {
    FilterState from;
    {
        std::lock_guard lock(mutex_);
        // The exchange returns the previous state, so a second Stop sees Stopped and returns at
        // once.
        from = state_.exchange(FilterState::Stopped);
    }
    if (from == FilterState::Stopped) return com::S_OK;
    // StateChanged runs only after the state reads Stopped, so a wait inside the filter that wakes
    // up sees the new state.
    StateChanged();
    // Inputs first: a stopped input refuses samples, so upstream threads
    // blocked on delivery return before our own threads are joined.
    Result result = com::S_OK;
    for (auto& pin : pins_) {
        // If any pin fails, the result becomes E_FAIL, but every pin still gets its Inactive call.
        if (pin->Direction() == PinDirection::Input && com::failed(pin->Inactive()))
            result = com::E_FAIL;
    }
    for (auto& pin : pins_) {
        if (pin->Direction() == PinDirection::Output && com::failed(pin->Inactive()))
            result = com::E_FAIL;
    }
    {
        // A call that came in before the state changed finishes first: its
        // deliveries fail now that everything downstream is stopped.
        std::unique_lock lock(gateMutex_);
        // stopWaiting_ makes leaveStreaming signal. It is cleared again afterwards, so later calls
        // do not notify.
        stopWaiting_ = true;
        // New calls cannot keep the count above zero, because enterStreaming sees Stopped and
        // leaves again at once.
        gateIdle_.wait(lock, [this] { return streamingCalls_ == 0; });
        stopWaiting_ = false;
    }
    OnStop();
    return result;
}

bool BaseFilter::enterStreaming() {
    {
        std::lock_guard lock(gateMutex_);
        // The count is raised under gateMutex_ before the state is read.
        ++streamingCalls_;
    }
    // Counted before the state is read, so Stop (which changes the state
    // first) either turns this call away or waits for it.
    if (state() != FilterState::Stopped) return true;
    // When a call is turned away, its count is undone, and this may wake a waiting Stop.
    leaveStreaming();
    return false;
}

void BaseFilter::leaveStreaming() {
    bool wake;
    {
        std::lock_guard lock(gateMutex_);
        // The condition is signalled only when the last call leaves while a Stop is waiting.
        wake = --streamingCalls_ == 0 && stopWaiting_;
    }
    if (wake) gateIdle_.notify_all();
}

Result BaseFilter::Pause() {
    FilterState from;
    {
        std::lock_guard lock(mutex_);
        from = state_.exchange(FilterState::Paused);
    }
    if (from == FilterState::Paused) return com::S_OK;
    StateChanged();
    // Only when leaving Stopped: OnPause runs first, then Active runs on each connected pin in
    // order, stopping at the first failure.
    if (from == FilterState::Stopped) {
        Result r = OnPause(from);
        for (size_t i = 0; com::succeeded(r) && i < pins_.size(); ++i) {
            if (pins_[i]->isConnected()) r = pins_[i]->Active();
        }
        if (com::failed(r)) {
            log_.warn("cannot pause: %s", com::resultText(r).c_str());
            // The failed pause is rolled back by calling Stop. Stop runs Inactive on every pin,
            // including pins never activated, and then OnStop. The pause error is returned, not
            // Stop's result.
            Stop();
            return r;
        }
        return com::S_OK;
    }
    // Going from Running to Paused calls only OnPause, and the pins stay active.
    return OnPause(from);
}

Result BaseFilter::Run(ReferenceTime streamStart) {
    // From Stopped, Run goes through Pause first so the pins commit their allocators. From Paused
    // or Running it only sets the new start time and calls OnRun.
    if (state() == FilterState::Stopped) {
        const Result r = Pause();
        if (com::failed(r)) return r;
    }
    {
        std::lock_guard lock(mutex_);
        streamStart_ = streamStart;
        state_ = FilterState::Running;
    }
    StateChanged();
    return OnRun(streamStart);
}

Result BaseFilter::GetState(uint32_t, FilterState* state) {
    if (!state) return com::E_POINTER;
    *state = this->state();
    return com::S_OK;
}

Result BaseFilter::SetSyncSource(ReferenceClock* clock) {
    // previous is declared before the lock_guard, so it is destroyed after the lock is released,
    // and the old clock's Release runs outside mutex_.
    ComPtr<ReferenceClock> previous;  // released outside the lock
    std::lock_guard lock(mutex_);
    previous = std::move(clock_);
    clock_ = ComPtr<ReferenceClock>(clock);
    return com::S_OK;
}

Result BaseFilter::GetSyncSource(ReferenceClock** clock) {
    if (!clock) return com::E_POINTER;
    // clock() copies the pointer under the lock, adding one reference. detach hands that reference
    // to the caller. With no clock, the caller gets null and S_OK.
    auto held = this->clock();
    *clock = held.detach();
    return com::S_OK;
}

Result BaseFilter::GetPin(int index, Pin** pin) {
    if (!pin) return com::E_POINTER;
    // An index out of range gives null and S_FALSE, which ends an enumeration loop.
    if (index < 0 || index >= PinCount()) {
        *pin = nullptr;
        return com::S_FALSE;
    }
    return com::giveOut<Pin>(pins_[index].get(), pin);
}

Result BaseFilter::FindPin(const std::string& name, Pin** pin) {
    if (!pin) return com::E_POINTER;
    for (auto& p : pins_) {
        // The first pin with an exactly matching name is returned.
        if (p->Name() == name) return com::giveOut<Pin>(p.get(), pin);
    }
    *pin = nullptr;
    return com::E_FAIL;
}

std::string BaseFilter::Name() {
    std::lock_guard lock(mutex_);
    return name_;
}

Result BaseFilter::JoinGraph(FilterSite* site, const std::string& name) {
    ComPtr<FilterSite> previous;  // released outside the lock
    std::lock_guard lock(mutex_);
    previous = std::move(site_);
    site_ = ComPtr<FilterSite>(site);
    // Leaving a graph with a null site keeps the last name.
    if (site) name_ = name;
    return com::S_OK;
}

Result BaseFilter::notify(int32_t code, intptr_t p1, intptr_t p2) {
    ComPtr<FilterSite> site;
    {
        std::lock_guard lock(mutex_);
        // The site is copied under the lock and called outside it, so the site can call back into
        // methods such as Name that take mutex_.
        site = site_;
    }
    // Outside a graph this returns S_FALSE.
    return site ? site->Notify(code, p1, p2) : com::S_FALSE;
}

Result BaseFilter::notifyWithData(int32_t code, const void* data, size_t size, intptr_t p2) {
    ComPtr<FilterSite> site;
    {
        std::lock_guard lock(mutex_);
        site = site_;
    }
    return site ? site->NotifyWithData(code, data, size, p2) : com::S_FALSE;
}

}  // namespace vtl::graph
