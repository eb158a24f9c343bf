/*
 * Opens an AVI file with libavformat and offers its best video stream and its first audio stream
 * as output pins, with seeking, rate and frame-count queries. Load probes the file once to build
 * each pin's media type and buffer size and to find out whether the video has B pictures; that
 * probe demuxer is dropped when Load returns. Each StreamPin then opens its own demuxer on its own
 * thread, seeks to the start position and feeds samples in two steps: readPacket queues packets
 * and works out their presentation times, and fill copies one packet into a sample stamped
 * relative to the start. Path and positions sit behind the filter's mutex, and a pin copies them
 * once per run through window(). SetPositions is refused unless the filter is stopped, while the
 * rate is an atomic that is read afresh for every sample.
 */
#include "formats/avi/source/avi_source.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/graph/source_stream_pin.h"
#include "platform/media/av_ptr.h"

namespace vtl::avi {

using com::Result;
using graph::MediaType;
using graph::ReferenceTime;

namespace {

// The graph's reference clock as a libavformat time base, kUnitsPerSecond ticks a second; every
// av_rescale_q here converts to or from it.
constexpr AVRational kUnits{1, int(graph::kUnitsPerSecond)};

// On success the context is handed to InputFormatPtr; on failure an empty pointer comes back, and
// every caller tests for it.
media::InputFormatPtr openInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
    return media::InputFormatPtr(raw);
}

// The largest frame the index names, so every sample fits its buffer.
int32_t largestFrame(AVStream* stream, int32_t fallback) {
    // Stays 0 when the stream has no index entries, which sends the caller's fallback back.
    int64_t largest = 0;
    for (int i = 0, n = avformat_index_get_entries_count(stream); i < n; ++i) {
        if (const AVIndexEntry* e = avformat_index_get_entry(stream, i)) {
            largest = std::max<int64_t>(largest, e->size);
        }
    }
    // Only a size above zero and below 1 << 30 bytes is taken as a buffer size; no index or an
    // absurd entry gives the fallback.
    return largest > 0 && largest < (int64_t{1} << 30) ? int32_t(largest) : fallback;
}

// The frame time comes from the average frame rate, or else from the inverse of the time base; at
// 25 fps it is kUnitsPerSecond / 25. Bits per sample are raised to at least 24.
MediaType videoType(const AVStream* stream) {
    const AVCodecParameters* p = stream->codecpar;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : av_inv_q(stream->time_base);
    // A rate with a zero numerator leaves the frame time at 0 and avoids a division by zero.
    const ReferenceTime frameTime = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), kUnits) : 0;
    return graph::compressedVideoType(p->codec_tag, p->width, p->height,
                                      uint16_t(std::max(24, p->bits_per_coded_sample)), 0,
                                      frameTime);
}

// A codec tag of 1 is treated as plain PCM without temporal compression. Any other tag becomes a
// wave stream marked as temporally compressed, with the codec's extradata carried in the wave
// format's extra bytes.
MediaType audioType(const AVStream* stream) {
    const AVCodecParameters* p = stream->codecpar;
    MediaType type;
    type.majorType = graph::major::kAudio;
    type.subtype = p->codec_tag == 1 ? graph::subtype::kPCM : graph::subtype::kWaveStream;
    type.temporalCompression = p->codec_tag != 1;
    // A negative block_align is clamped to 0 before it becomes the unsigned sample size.
    type.sampleSize = uint32_t(std::max(0, p->block_align));
    graph::WaveFormat wave;
    wave.formatTag = uint16_t(p->codec_tag);
    wave.channels = uint16_t(p->ch_layout.nb_channels);
    wave.samplesPerSecond = uint32_t(p->sample_rate);
    // The average byte rate is the container's bit rate divided by 8, so 128000 bit/s gives 16000.
    wave.averageBytesPerSecond = uint32_t(p->bit_rate / 8);
    wave.blockAlign = uint16_t(p->block_align);
    wave.bitsPerSample = uint16_t(p->bits_per_coded_sample);
    if (p->extradata && p->extradata_size > 0) {
        wave.extra.assign(p->extradata, p->extradata + p->extradata_size);
    }
    type.format = wave;
    return type;
}

// Whether a compressed picture is a B picture, from its picture header
// (MPEG-4 Part 2 VOP, MPEG-1/2 picture); other codecs have none.
bool isBPicture(AVCodecID codec, const uint8_t* data, int size) {
    // Stopping at i + 5 < size keeps data[i + 5] in range. The first matching header decides the
    // result, and start codes of any other kind are stepped over.
    for (int i = 0; i + 5 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        // The MPEG-4 VOP start code is 0xB6; vop_coding_type is in the top two bits of the next
        // byte, and 2 there means a B-VOP.
        if (codec == AV_CODEC_ID_MPEG4 && data[i + 3] == 0xB6) return (data[i + 4] >> 6) == 2;
        if ((codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO) &&
            data[i + 3] == 0x00) {
            // In an MPEG-1/2 picture header the 10-bit temporal reference comes first, so
            // picture_coding_type sits in bits 5..3 of the second byte after the start code; 3
            // means B.
            return ((data[i + 5] >> 3) & 7) == 3;
        }
    }
    return false;
}

// Whether the stream shows B pictures among its first pictures: then its
// reference pictures are shown later than they are decoded.
bool hasBPictures(AVFormatContext* input, int stream) {
    // Codecs without these picture headers are reported as having no B pictures without anything
    // being read.
    const AVCodecID codec = input->streams[stream]->codecpar->codec_id;
    if (codec != AV_CODEC_ID_MPEG4 && codec != AV_CODEC_ID_MPEG1VIDEO &&
        codec != AV_CODEC_ID_MPEG2VIDEO) {
        return false;
    }
    media::PacketPtr packet = media::makePacket();
    if (!packet) return false;
    constexpr int kLookAhead = 64;
    bool found = false;
    // This reads the probe demuxer forward; Load throws that demuxer away afterwards, so no rewind
    // is needed. The loop ends at the first B picture, after 64 packets of this stream, or at end
    // of file or an error.
    for (int seen = 0; !found && seen < kLookAhead && av_read_frame(input, packet.get()) >= 0;) {
        if (packet->stream_index == stream) {
            ++seen;
            found = isBPicture(codec, packet->data, packet->size);
        }
        // The packet is unreferenced after each read so the same packet object can be reused,
        // whichever stream it belongs to.
        av_packet_unref(packet.get());
    }
    return found;
}

}  // namespace

// One stream of the file. Each pin reads the file through its own demuxer,
// so the pins never wait for each other and share nothing while streaming.
class AviSourceFilter::StreamPin final : public graph::SourceStreamPin {
  public:
    // The audio pin leaves delayedReferences at false, so all of its packets show at their decode
    // time.
    StreamPin(AviSourceFilter* owner, std::string name, int stream, MediaType type,
              int32_t bufferBytes, bool video, bool delayedReferences = false)
        : SourceStreamPin(owner, std::move(name)),
          owner_(owner),
          stream_(stream),
          type_(std::move(type)),
          bufferBytes_(bufferBytes),
          video_(video),
          delayedReferences_(delayedReferences) {}

    // Only major type, subtype and format are compared; other fields of the proposed type are not
    // looked at.
    Result CheckMediaType(const MediaType& type) override {
        return type.majorType == type_.majorType && type.subtype == type_.subtype &&
                       type.format == type_.format
                   ? com::S_OK
                   : graph::E_TYPE_NOT_ACCEPTED;
    }
    Result ProposeMediaType(int index, MediaType* type) override {
        // The pin proposes exactly one type, at index 0; any later index ends the list.
        if (index > 0) return com::S_FALSE;
        *type = type_;
        return com::S_OK;
    }
    Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                            graph::AllocatorProperties* wanted) override {
        // At least four buffers, or more if downstream asks for them. The size is always this
        // pin's own largest-frame figure, whatever size downstream wants.
        wanted->buffers = std::max(4, downstream.buffers);
        wanted->bufferSize = bufferBytes_;
        return com::S_OK;
    }

  protected:
    // The demuxer stays open from one run to the next (only this pin's
    // thread touches it, one run after the other), so a seek costs a seek
    // and not a new reading of the file's index.
    void OnThreadStart() override {
        // The window is copied once per run, so position changes are only seen at the next thread
        // start.
        window_ = owner_->window();
        pending_.clear();
        ended_ = false;
        if (!input_) input_ = openInput(window_.path);
        // A stream index beyond what this demuxer reports drops the demuxer, and FillBuffer then
        // fails with E_FAIL.
        if (!input_ || stream_ >= int(input_->nb_streams)) {
            input_.reset();
            return;
        }
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            // The demuxer is told to skip the other streams. readPacket still checks stream_index,
            // so any packets that get through are ignored.
            input_->streams[i]->discard = int(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        AVStream* stream = input_->streams[stream_];
        // The start position is converted from reference units into the stream's own time base
        // before seeking.
        const int64_t ts = av_rescale_q(window_.start, kUnits, stream->time_base);
        // The key frame at or before the target; decoding runs on from there.
        if (av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
            // If the seek to a key frame fails and the seek to any frame also fails, the run has
            // no demuxer and the next start opens the file again.
            input_.reset();  // opened again at the next start
        }
    }
    // Held packets are dropped, but the demuxer stays open for the next run.
    void OnThreadStop() override { pending_.clear(); }

    // The deque is served strictly from its front, so samples go out in decode order. A front
    // whose time is still unknown holds back everything behind it until readPacket or the
    // end-of-file step resolves it.
    Result FillBuffer(graph::Sample* sample) override {
        if (!input_) return com::E_FAIL;
        for (;;) {
            if (stopRequested()) return com::S_FALSE;
            if (!pending_.empty() && pending_.front().at != AV_NOPTS_VALUE) {
                Pending next = std::move(pending_.front());
                pending_.pop_front();
                const Result r = fill(sample, next);
                // Skipped packets (rate filter, audio before the start, oversized frames) make the
                // loop try the next entry.
                if (r == com::S_FALSE) continue;  // not for delivery; read on
                // kEnded is a private code; callers only ever see S_FALSE at the stop position.
                if (r == kEnded) return com::S_FALSE;
                return r;
            }
            if (ended_) {
                // After end of file, the only entry whose time can still be unknown is the last
                // reference picture, because each new reference resolves the one before it.
                if (pending_.empty()) return com::S_FALSE;
                // The last held-back picture shows one frame after the last one read.
                pending_.front().at = lastDecodeTime_ + lastLength_;
                continue;
            }
            // Each pass reads one packet of this stream into the deque, or marks end of file.
            const Result r = readPacket();
            if (com::failed(r)) return r;
        }
    }

  private:
    // Kept apart from S_OK (0) and S_FALSE (1) so that fill can report passing the stop position
    // separately from a skipped packet.
    static constexpr Result kEnded = 2;
    // Held-back pictures that may wait for the next reference picture.
    static constexpr size_t kMaxPending = 32;

    // One queued packet with its presentation time and length in reference units; a length of 1
    // stands for a packet without a duration.
    struct Pending {
        media::PacketPtr packet;
        ReferenceTime at = AV_NOPTS_VALUE;  // presentation time; unknown until resolved
        ReferenceTime length = 1;
    };

    // Reads one packet of this stream into the pending list. An AVI carries
    // decode times only. In a stream with B pictures a reference picture is
    // shown after the B pictures behind it, at the decode time of the next
    // reference picture (as libavformat's own readers time it); everything
    // else shows at its decode time.
    Result readPacket() {
        // Packets of other streams, empty packets and packets without a decode timestamp are
        // unreferenced and skipped. End of file is not an error: it sets ended_ and returns S_OK.
        AVStream* stream = input_->streams[stream_];
        media::PacketPtr packet = media::makePacket();
        if (!packet) return com::E_OUTOFMEMORY;
        for (;;) {
            const int error = av_read_frame(input_.get(), packet.get());
            if (error == AVERROR_EOF) {
                ended_ = true;
                return com::S_OK;
            }
            if (error < 0) return com::E_FAIL;
            if (packet->stream_index == stream_ && packet->size > 0 &&
                packet->dts != AV_NOPTS_VALUE) {
                break;
            }
            av_packet_unref(packet.get());
        }
        const ReferenceTime decodeAt = av_rescale_q(packet->dts, stream->time_base, kUnits);
        // A missing or zero duration becomes one reference unit, so the sample still gets an end
        // after its start.
        const ReferenceTime length =
            packet->duration > 0 ? av_rescale_q(packet->duration, stream->time_base, kUnits) : 1;
        // These are kept for FillBuffer, which times the last held-back picture from them after
        // end of file.
        lastDecodeTime_ = decodeAt;
        lastLength_ = length;
        // Only a stream found to have B pictures holds back its reference pictures; in every other
        // stream each packet gets its decode time at once.
        const bool reference = delayedReferences_ &&
                               !isBPicture(stream->codecpar->codec_id, packet->data, packet->size);
        if (reference) {
            for (Pending& p : pending_) {
                if (p.at == AV_NOPTS_VALUE) p.at = decodeAt;
            }
        }
        Pending entry{std::move(packet), reference ? AV_NOPTS_VALUE : decodeAt, length};
        pending_.push_back(std::move(entry));
        if (pending_.size() > kMaxPending && pending_.front().at == AV_NOPTS_VALUE) {
            // Only the front entry is forced, and only once the deque holds more than kMaxPending
            // entries.
            pending_.front().at = decodeAt;  // a stream that never names the next reference
        }
        return com::S_OK;
    }

    // S_OK: filled; S_FALSE: skipped; kEnded: past the stop position.
    Result fill(graph::Sample* sample, const Pending& p) {
        // Compared on presentation time, so a held reference picture shown at or after the stop
        // ends the stream even if later B pictures come before it on screen.
        if (p.at >= window_.stop) return kEnded;
        const AVPacket& packet = *p.packet;
        const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        // At kKeyFramesOnlyRate and above, video packets without the key flag are skipped; audio
        // is never filtered by rate.
        if (video_ && !key && owner_->rate() >= kKeyFramesOnlyRate) return com::S_FALSE;
        // Times are relative to the window start. A picture before the seek target gets a negative
        // start, for example -120000 for a picture 120000 units before it.
        const ReferenceTime start = p.at - window_.start, end = start + p.length;
        // Sound before the target is of no use to anyone; pictures before it
        // are needed by the decoder (it shows none of them).
        if (!video_ && end <= 0) return com::S_FALSE;
        // A frame that does not fit the buffer is logged and skipped instead of being cut short.
        if (packet.size > sample->GetSize()) {
            owner_->log().warn("frame of %d bytes over the %d-byte buffer dropped", packet.size,
                               sample->GetSize());
            return com::S_FALSE;
        }
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, packet.data, size_t(packet.size));
        sample->SetActualDataLength(packet.size);
        // The sync point mirrors the demuxer's key flag on the packet.
        sample->SetSyncPoint(key);
        sample->SetTime(&start, &end);
        return com::S_OK;
    }

    // Back pointer to the filter, used for the window, the current rate and the log.
    AviSourceFilter* owner_;
    const int stream_;
    const MediaType type_;
    const int32_t bufferBytes_;
    const bool video_;
    const bool delayedReferences_;
    // Pin thread only.
    Window window_;
    // Stays open across runs; it is empty after a failed open or seek until the next
    // OnThreadStart.
    media::InputFormatPtr input_;
    std::deque<Pending> pending_;
    bool ended_ = false;
    // Decode time and length of the last packet read, used at end of file for the last held-back
    // picture.
    ReferenceTime lastDecodeTime_ = 0, lastLength_ = 1;
};

AviSourceFilter::AviSourceFilter() : FilterWithInterfaces(kAviSourceClsid, kAviSourceName) {}

// Returns E_UNEXPECTED if a file is already loaded. A file without a video stream fails, and audio
// is the first audio stream by index, not libavformat's best pick.
Result AviSourceFilter::Load(const char* fileName) {
    if (!fileName || !*fileName) return com::E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        if (loaded_) return com::E_UNEXPECTED;
    }
    media::InputFormatPtr input = openInput(fileName);
    if (!input) return com::E_FAIL;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return com::E_FAIL;
    int audio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = int(i);
            break;
        }
    }
    AVStream* v = input->streams[video];
    // The fallback buffer is at least 64 KiB or width × height × 3 bytes; 176 × 144 gives 76032.
    const int32_t fallback = std::max(65536, v->codecpar->width * v->codecpar->height * 3);
    // The video stream's duration is used if it has one; otherwise the container's duration,
    // converted from AV_TIME_BASE units. A negative result is clamped to 0.
    int64_t duration = v->duration != AV_NOPTS_VALUE
                           ? av_rescale_q(v->duration, v->time_base, kUnits)
                           : av_rescale_q(input->duration, AV_TIME_BASE_Q, kUnits);
    duration = std::max<int64_t>(0, duration);
    // This reads packets from the probe demuxer, so it comes after every stream property Load
    // needs has been taken from it.
    const bool delayed = hasBPictures(input.get(), video);
    addPin(std::make_unique<StreamPin>(this, "Video", video, videoType(v),
                                       largestFrame(v, fallback), true, delayed));
    if (audio >= 0) {
        AVStream* a = input->streams[audio];
        addPin(std::make_unique<StreamPin>(this, "Audio", audio, audioType(a),
                                           largestFrame(a, 1 << 16), false));
    }
    // The loaded state is set under the lock only after both pins exist, and the positions are
    // reset to cover the whole file.
    std::lock_guard lock(mutex_);
    path_ = fileName;
    loaded_ = true;
    duration_ = duration;
    start_ = 0;
    stop_ = duration;
    // The frame count is the number of index entries of the video stream, and the stream's time
    // base is kept for FrameToTime.
    frameCount_ = avformat_index_get_entries_count(v);
    frameNum_ = v->time_base.num;
    frameDen_ = v->time_base.den;
    return com::S_OK;
}

Result AviSourceFilter::GetCurFile(char* fileName, int32_t size) {
    if (!fileName || size <= 0) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    // The buffer must also hold the terminating zero: a 10-character path needs a size of 11,
    // otherwise nothing is written.
    if (path_.size() + 1 > size_t(size)) return com::E_OUTOFMEMORY;
    std::memcpy(fileName, path_.c_str(), path_.size() + 1);
    return com::S_OK;
}

// Path, start and stop are copied under one lock, so a pin never sees a start from one
// SetPositions call and a stop from another.
AviSourceFilter::Window AviSourceFilter::window() const {
    std::lock_guard lock(mutex_);
    return {path_, start_, stop_};
}

Result AviSourceFilter::GetDuration(int64_t* duration) {
    if (!duration) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    *duration = duration_;
    return com::S_OK;
}

Result AviSourceFilter::GetCurrentPosition(int64_t* position) {
    if (!position) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    *position = start_;
    return com::S_OK;
}

Result AviSourceFilter::GetStopPosition(int64_t* position) {
    if (!position) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    *position = stop_;
    return com::S_OK;
}

Result AviSourceFilter::SetPositions(const int64_t* current, const int64_t* stop) {
    // Positions change only while stopped; running pins use the window they copied at their thread
    // start.
    if (state() != graph::FilterState::Stopped) return graph::E_NOT_STOPPED;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    // A null pointer leaves that position as it is. Either value is clamped to [0, duration], so
    // -5 becomes 0.
    if (stop) stop_ = std::clamp<int64_t>(*stop, 0, duration_);
    if (current) start_ = std::clamp<int64_t>(*current, 0, duration_);
    return com::S_OK;
}

Result AviSourceFilter::SetRate(double rate) {
    // The negated test also rejects NaN; a rate of 0 is accepted.
    if (!(rate >= 0)) return com::E_INVALIDARG;
    rate_ = rate;
    return com::S_OK;
}

Result AviSourceFilter::GetRate(double* rate) {
    if (!rate) return com::E_POINTER;
    *rate = rate_;
    return com::S_OK;
}

Result AviSourceFilter::GetFrameCount(int64_t* frames) {
    if (!frames) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    // Without video index entries there is no frame count, and E_NOTIMPL is returned.
    if (!loaded_ || frameCount_ <= 0) return com::E_NOTIMPL;
    *frames = frameCount_;
    return com::S_OK;
}

Result AviSourceFilter::FrameToTime(int64_t frame, int64_t* time) {
    if (!time) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_ || frameCount_ <= 0) return com::E_NOTIMPL;
    *time = av_rescale_q(std::clamp<int64_t>(frame, 0, frameCount_),
                         AVRational{int(frameNum_), int(frameDen_)}, kUnits);
    return com::S_OK;
}

}  // namespace vtl::avi
