/*
 * Connects the send channel to a renderer filter. Leaving Running through OnPause, or OnStop, ends
 * the channel's run, OnRun starts it, and each rendered sample goes straight into the channel. The
 * settings methods check pointers, bound incoming text and copy outgoing text into the caller's
 * buffers; the channel does the rest. A media type is accepted only when it matches the platform's
 * TrueSpeech type exactly.
 */
#include "filters/audio/send_filter.h"

#include "common/bounded_text.h"

namespace vtl::audio {

namespace {
// Host text is read up to this bound; the channel then keeps at most 255 bytes of it.
constexpr size_t kMaxHostBuffer = 256;
}

// sink_ is declared before channel_, so it already exists when the channel takes a reference to
// it.
SendAudioFilter::SendAudioFilter()
    : RendererFilter(kSendAudioClsid, kSendAudioName), channel_(sink_) {
    // Live audio: played out by the channel's timer, never held for a clock.
    setSyncToClock(false);
}

SendAudioFilter::~SendAudioFilter() {
    // Stops the timer and closes the socket while the filter is still whole, before channel_ and
    // sink_ are destroyed.
    channel_.end();
}

void* SendAudioFilter::findInterface(const Guid& iid) {
    // Each interface is returned through its own base-class pointer; any other id goes to the
    // renderer base.
    if (iid == IAudioSendSettings::kIid) return static_cast<IAudioSendSettings*>(this);
    if (iid == com::SpecifyPropertyPages::kIid)
        return static_cast<com::SpecifyPropertyPages*>(this);
    return RendererFilter::findInterface(iid);
}

Result SendAudioFilter::CheckMediaType(const graph::MediaType& type) {
    // Exactly what the cameras take; anything else is refused.
    const graph::MediaType own = graph::trueSpeechAudioType();
    const graph::WaveFormat* wave = type.audio();
    // The whole wave format must compare equal, and a type with no audio format is refused.
    return type.majorType == own.majorType && type.subtype == own.subtype && wave &&
                   *wave == *own.audio()
               ? com::S_OK
               : graph::E_TYPE_NOT_ACCEPTED;
}

Result SendAudioFilter::DoRenderSample(graph::Sample* sample) {
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const int32_t length = sample->GetActualDataLength();
    // Samples that are empty or have no data are skipped with S_OK, so they never end the run.
    if (!data || length <= 0) return com::S_OK;
    // S_FALSE tells the upstream filter this run takes no more samples.
    return channel_.sample({data, size_t(length)}) == SendChannel::SampleOutcome::Accepted
               ? com::S_OK
               : com::S_FALSE;
}

Result SendAudioFilter::OnRun(graph::ReferenceTime) {
    // A failed start posts its notifications and leaves the run without
    // streaming; the graph itself runs on.
    channel_.start();
    return com::S_OK;
}

Result SendAudioFilter::OnPause(graph::FilterState from) {
    // Only leaving Running ends the channel; a pause from Stopped or Paused leaves it alone.
    if (from == graph::FilterState::Running) channel_.end();
    return com::S_OK;
}

void SendAudioFilter::OnStop() {
    channel_.end();
}

Result SendAudioFilter::SetAddress(const char* host, int32_t port) {
    // A null host is ignored with success, like other bad input to setAddress.
    if (!host) return com::S_OK;
    return channel_.setAddress(common::boundedText(host, kMaxHostBuffer), port);
}

Result SendAudioFilter::GetAddress(char* host, int32_t hostSize, int32_t* port) {
    // Unlike SetAddress, a null pointer here returns E_POINTER.
    if (!host || !port) return com::E_POINTER;
    std::string text;
    int p = 0;
    channel_.getAddress(&text, &p);
    common::copyBounded(text, host, hostSize);
    *port = p;
    return com::S_OK;
}

Result SendAudioFilter::SetLogin(const char* user, const char* password) {
    if (!user || !password) return com::E_POINTER;
    // The user is read up to one byte past kMaxUserLength and the password up to 64 bytes.
    // storeLogin's verdict on them decides the result.
    return channel_.setLogin(common::boundedText(user, kMaxUserLength + 1),
                             common::boundedText(password, 64));
}

Result SendAudioFilter::GetLogin(char* user, int32_t userSize, char* password,
                                 int32_t passwordSize) {
    if (!user || !password) return com::E_POINTER;
    std::string u, p;
    channel_.getLogin(&u, &p);
    common::copyBounded(u, user, userSize);
    common::copyBounded(p, password, passwordSize);
    return com::S_OK;
}

Result SendAudioFilter::StartSending() {
    // Read by the next tick, which then sends the block it takes from the ring.
    channel_.startSending();
    return com::S_OK;
}

Result SendAudioFilter::StopSending() {
    channel_.stopSending();
    return com::S_OK;
}

Result SendAudioFilter::SetServerVolume(int16_t volume) {
    // E_FAIL only when a channel is open and the send fails; with no channel this returns S_OK.
    return channel_.setServerVolume(volume);
}

Result SendAudioFilter::RequestStatus() {
    return channel_.requestStatus();
}

Result SendAudioFilter::GetPages(std::vector<Guid>* pages) {
    if (!pages) return com::E_POINTER;
    *pages = {kSendAudioPropertyPageClsid};
    return com::S_OK;
}

}  // namespace vtl::audio
