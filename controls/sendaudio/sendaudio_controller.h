#pragma once
// The send-audio control without its window: it builds one graph (the
// first sound-capture device, the TrueSpeech compressor and the audio send
// filter, found by category and registered name), runs and stops it, passes
// address and login to the send filter and turns the filter's notifications
// into events. The send filter does all the network work.
//
// Threads: everything runs on the host's thread (the Poster given to
// createWindow). Graph notifications (message 32769) arrive through a
// PostingLink onto that Poster. The control's lock is recursive because
// property actions call methods that take it; events are fired only after
// it is released.

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "controls/common/graph_assembler.h"
#include "controls/sendaudio/sendaudio_members.h"
#include "filters/audio/send_interfaces.h"
#include "platform/com/posting_link.h"
#include "platform/os/log.h"

namespace vtl::sendaudio {

using com::ComPtr;

class SendAudioController {
  public:
    // Builds the graph; a failed build leaves what was made (RunGraph then fails).
    SendAudioController();
    ~SendAudioController();
    SendAudioController(const SendAudioController&) = delete;
    SendAudioController& operator=(const SendAudioController&) = delete;

    com::EventSinks& events() { return sinks_; }
    com::DispatchMap dispatchMap();
    std::vector<com::NamedValue> saveProperties() const;
    void loadProperties(std::span<const com::NamedValue> values);
    bool persists() const { return true; }
    const SendAudioProperties& properties() const { return p_; }

    // The window: only where notifications go. `surface` is unused (a plain
    // text window).
    bool createWindow(std::shared_ptr<com::Poster> poster, void* surface);
    bool hasWindow() const { return link_ != nullptr; }

    bool PutAddress(const std::string& address, int32_t port);
    bool PutLogin(const std::string& id, const std::string& password);
    bool RunGraph();
    bool StopGraph();

    graph::Graph* graph() const { return graph_.graph(); }
    audio::IAudioSendSettings* sendSettings() const { return settings_.get(); }

  private:
    using Table = control::MemberTable<SendAudioController, SendAudioProperties>;
    static const Table& table();

    bool buildGraph();
    bool chainRunning() const;
    void releaseGraph();
    void loginSet(int32_t dispid);
    void addressSet(int32_t dispid);
    void graphStateSet(int32_t dispid);
    void serverVolumeSet(int32_t dispid);
    void handleMessage(uint32_t message);

    mutable std::recursive_mutex lock_;
    // Guarded by lock_ (all on the host's thread).
    SendAudioProperties p_;
    os::Log log_{"OrvSendAudioOCX"};
    control::GraphAssembler graph_{log_};
    ComPtr<graph::Filter> capture_;
    ComPtr<graph::Filter> compressor_;
    ComPtr<graph::Filter> sender_;
    ComPtr<audio::IAudioSendSettings> settings_;
    ComPtr<com::PostingLink> link_;
    com::EventSinks sinks_;
};

}  // namespace vtl::sendaudio
