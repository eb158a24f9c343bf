/*
 * Keeps one queue per stream. next picks the earlier head when both streams have a sample, and
 * otherwise lets a lone stream go only when mayGoAlone allows it.
 */
#include "formats/avi/interleave.h"

namespace vtl::avi {

void Interleave::reset(bool video, bool audio) {
    // Also clears each stream's ended flag and last start.
    queues_ = {};
    of(MuxStream::Video).present = video;
    of(MuxStream::Audio).present = audio;
}

void Interleave::push(MuxStream stream, MuxItem item) {
    Queue& q = of(stream);
    if (item.stamped)
        q.last = item.start;
    else
        item.start = q.last;
    q.items.push_back(std::move(item));
}

void Interleave::end(MuxStream stream) {
    of(stream).ended = true;
}

bool Interleave::mayGoAlone(const Queue& q, const Queue& other, bool draining) const {
    // Otherwise a stream goes alone only after 64 held samples, or a second of held time, such as
    // heads at 0 and 10,000,000.
    if (draining || !other.present || other.ended) return true;
    return q.items.size() >= kMaxHeld ||
           q.items.back().start - q.items.front().start >= kMaxHeldSpan;
}

std::pair<MuxStream, MuxItem> Interleave::take(MuxStream s) {
    Queue& q = of(s);
    std::pair<MuxStream, MuxItem> out{s, std::move(q.items.front())};
    q.items.pop_front();
    return out;
}

std::optional<std::pair<MuxStream, MuxItem>> Interleave::next(bool draining) {
    const Queue& video = of(MuxStream::Video);
    const Queue& audio = of(MuxStream::Audio);
    if (!video.items.empty() && !audio.items.empty())
        return take(audio.items.front().start < video.items.front().start ? MuxStream::Audio
                                                                          : MuxStream::Video);
    if (!video.items.empty() && mayGoAlone(video, audio, draining)) return take(MuxStream::Video);
    if (!audio.items.empty() && mayGoAlone(audio, video, draining)) return take(MuxStream::Audio);
    return std::nullopt;
}

}  // namespace vtl::avi
