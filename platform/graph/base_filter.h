#pragma once
// Base classes implementing the filter and pin contracts. A filter derives
// from BaseFilter and owns its pins; pins share the filter's reference count.
//
// Threads: state changes (Stop/Pause/Run) and connection changes come from
// the graph's owner, one at a time; streaming threads read the state and
// deliver samples. Connections change only while the filter is stopped, so
// streaming threads read the connection fields without a lock.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graph/interfaces.h"
#include "platform/os/log.h"

namespace vtl::graph {

class BaseFilter;

class BasePin : public Pin {
  public:
    BasePin(BaseFilter* filter, std::string name, PinDirection direction);
    virtual ~BasePin() = default;

    Result QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    Result Disconnect() override;
    Result ConnectedTo(Pin** peer) override;
    Result ConnectionMediaType(MediaType* type) override;
    std::string Name() override { return name_; }
    PinDirection Direction() override { return direction_; }
    Filter* OwnerFilter() override;
    Result QueryAccept(const MediaType& type) override { return CheckMediaType(type); }
    Result GetMediaType(int index, MediaType* type) override;

    // Input-side slots; an output pin refuses them.
    Result EndOfStream() override { return com::E_UNEXPECTED; }
    Result BeginFlush() override { return com::E_UNEXPECTED; }
    Result EndFlush() override { return com::E_UNEXPECTED; }
    Result GetAllocator(Allocator**) override { return com::E_NOTIMPL; }
    Result NotifyAllocator(Allocator*) override { return com::E_NOTIMPL; }
    Result GetAllocatorRequirements(AllocatorProperties*) override { return com::E_NOTIMPL; }
    Result Receive(Sample*) override { return com::E_UNEXPECTED; }

    bool isConnected() const { return peer_ != nullptr; }
    Pin* peer() const { return peer_.get(); }
    const MediaType& mediaType() const { return type_; }

    // S_OK when the pin can carry `type`.
    virtual Result CheckMediaType(const MediaType& type) = 0;
    // The type this pin proposes at `index`; S_FALSE past the last.
    virtual Result ProposeMediaType(int index, MediaType* type);
    // Called with the agreed type before the peer is asked.
    virtual Result SetMediaType(const MediaType& type);
    virtual Result CompleteConnect(Pin* peer);
    virtual void BreakConnect() {}
    // The filter leaves / enters the stopped state.
    virtual Result Active() { return com::S_OK; }
    virtual Result Inactive() { return com::S_OK; }

  protected:
    bool filterStopped() const;
    void clearConnection();

    BaseFilter* const filter_;
    const std::string name_;
    const PinDirection direction_;
    ComPtr<Pin> peer_;
    MediaType type_;
};

class OutputPin : public BasePin {
  public:
    OutputPin(BaseFilter* filter, std::string name)
        : BasePin(filter, std::move(name), PinDirection::Output) {}

    Result Connect(Pin* receiver, const MediaType* type) override;
    Result ReceiveConnection(Pin*, const MediaType&) override { return com::E_UNEXPECTED; }
    Result Disconnect() override;
    Result Active() override;
    Result Inactive() override;

    // How many buffers of what size this pin needs; the allocator's answer
    // must grant at least as much or the connection fails.
    virtual Result DecideBufferSize(const AllocatorProperties& downstream,
                                    AllocatorProperties* wanted) = 0;

    Result GetDeliveryBuffer(Sample** sample);
    Result Deliver(Sample* sample);
    Result DeliverEndOfStream();
    Result DeliverBeginFlush();
    Result DeliverEndFlush();
    Allocator* allocator() const { return allocator_.get(); }

  private:
    Result tryConnect(Pin* receiver, const MediaType& type);
    Result decideAllocator(Pin* receiver);

    ComPtr<Allocator> allocator_;
};

class InputPin : public BasePin {
  public:
    InputPin(BaseFilter* filter, std::string name)
        : BasePin(filter, std::move(name), PinDirection::Input) {}

    Result Connect(Pin*, const MediaType*) override { return com::E_UNEXPECTED; }
    Result ReceiveConnection(Pin* connector, const MediaType& type) override;
    Result Disconnect() override;
    Result EndOfStream() override;
    Result BeginFlush() override;
    Result EndFlush() override;
    Result GetAllocator(Allocator** allocator) override;
    Result NotifyAllocator(Allocator* allocator) override;
    Result GetAllocatorRequirements(AllocatorProperties*) override { return com::E_NOTIMPL; }
    // Checks the state and a type change carried by the sample, then OnReceive.
    Result Receive(Sample* sample) override;

    virtual Result OnReceive(Sample* sample) = 0;
    virtual Result OnEndOfStream() { return com::S_OK; }
    virtual void OnBeginFlush() {}
    virtual void OnEndFlush() {}
    bool flushing() const { return flushing_.load(); }

  private:
    ComPtr<Allocator> allocator_;
    std::atomic<bool> flushing_{false};
};

class BaseFilter : public com::ComObject<Filter> {
  public:
    Result GetClassID(Guid* clsid) override;
    Result Stop() override;
    Result Pause() override;
    Result Run(ReferenceTime streamStart) override;
    Result GetState(uint32_t timeoutMs, FilterState* state) override;
    Result SetSyncSource(ReferenceClock* clock) override;
    Result GetSyncSource(ReferenceClock** clock) override;
    int PinCount() override { return static_cast<int>(pins_.size()); }
    Result GetPin(int index, Pin** pin) override;
    Result FindPin(const std::string& name, Pin** pin) override;
    std::string Name() override;
    Result JoinGraph(FilterSite* site, const std::string& name) override;

    FilterState state() const;
    ReferenceTime streamStart() const;
    const vtl::os::Log& log() const { return log_; }
    ComPtr<ReferenceClock> clock() const;
    // Sends a notification to the graph; nothing happens outside a graph.
    Result notify(int32_t code, intptr_t p1, intptr_t p2);
    Result notifyWithData(int32_t code, const void* data, size_t size, intptr_t p2);

    // Input pins pass every Receive and EndOfStream through this gate; Stop
    // waits until no call is inside before OnStop frees what they use.
    // Returns false (and lets nobody in) once the filter is stopped.
    bool enterStreaming();
    void leaveStreaming();

  protected:
    BaseFilter(const Guid& clsid, std::string defaultName);
    ~BaseFilter() override;

    // Takes ownership; the pin order is the order of GetPin.
    template <class P>
    P* addPin(std::unique_ptr<P> pin) {
        P* raw = pin.get();
        pins_.push_back(std::move(pin));
        return raw;
    }
    BasePin* pin(int index) const { return pins_[index].get(); }

    // Hooks around the transitions, called without any lock of this filter.
    virtual Result OnPause(FilterState /*from*/) { return com::S_OK; }
    virtual Result OnRun(ReferenceTime /*streamStart*/) { return com::S_OK; }
    virtual void OnStop() {}
    // Called after the state changed, so waits inside the filter can end.
    virtual void StateChanged() {}

    vtl::os::Log log_;

  private:
    const Guid clsid_;
    std::vector<std::unique_ptr<BasePin>> pins_;

    // Written under mutex_, read without it on every streaming call.
    std::atomic<FilterState> state_{FilterState::Stopped};
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    ReferenceTime streamStart_ = 0;
    ComPtr<ReferenceClock> clock_;
    ComPtr<FilterSite> site_;
    std::string name_;

    std::mutex gateMutex_;
    std::condition_variable gateIdle_;  // signalled when the last streaming call leaves
    // Guarded by gateMutex_. Only a Stop waits on gateIdle_, so a streaming
    // call signals it only while one does, not once for every sample.
    int streamingCalls_ = 0;
    bool stopWaiting_ = false;
};

}  // namespace vtl::graph
