#include "formats/avi/source/avi_source.h"

#include <algorithm>
#include <cstring>

#include "platform/graph/source_stream_pin.h"
#include "platform/media/av_ptr.h"

namespace vtl::avi {

using com::Result;
using graph::MediaType;
using graph::ReferenceTime;

namespace {

constexpr AVRational kUnits{1, int(graph::kUnitsPerSecond)};

media::InputFormatPtr openInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return {};
    return media::InputFormatPtr(raw);
}

// The largest frame the index names, so every sample fits its buffer.
int32_t largestFrame(AVStream* stream, int32_t fallback) {
    int64_t largest = 0;
    for (int i = 0, n = avformat_index_get_entries_count(stream); i < n; ++i) {
        if (const AVIndexEntry* e = avformat_index_get_entry(stream, i)) {
            largest = std::max<int64_t>(largest, e->size);
        }
    }
    return largest > 0 && largest < (int64_t{1} << 30) ? int32_t(largest) : fallback;
}

MediaType videoType(const AVStream* stream) {
    const AVCodecParameters* p = stream->codecpar;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : av_inv_q(stream->time_base);
    const ReferenceTime frameTime = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), kUnits) : 0;
    return graph::compressedVideoType(p->codec_tag, p->width, p->height,
                                      uint16_t(std::max(24, p->bits_per_coded_sample)), 0,
                                      frameTime);
}

MediaType audioType(const AVStream* stream) {
    const AVCodecParameters* p = stream->codecpar;
    MediaType type;
    type.majorType = graph::major::kAudio;
    type.subtype = p->codec_tag == 1 ? graph::subtype::kPCM : graph::subtype::kWaveStream;
    type.temporalCompression = p->codec_tag != 1;
    type.sampleSize = uint32_t(std::max(0, p->block_align));
    graph::WaveFormat wave;
    wave.formatTag = uint16_t(p->codec_tag);
    wave.channels = uint16_t(p->ch_layout.nb_channels);
    wave.samplesPerSecond = uint32_t(p->sample_rate);
    wave.averageBytesPerSecond = uint32_t(p->bit_rate / 8);
    wave.blockAlign = uint16_t(p->block_align);
    wave.bitsPerSample = uint16_t(p->bits_per_coded_sample);
    if (p->extradata && p->extradata_size > 0) {
        wave.extra.assign(p->extradata, p->extradata + p->extradata_size);
    }
    type.format = wave;
    return type;
}

}  // namespace

// One stream of the file. Each pin reads the file through its own demuxer,
// so the pins never wait for each other and share nothing while streaming.
class AviSourceFilter::StreamPin final : public graph::SourceStreamPin {
  public:
    StreamPin(AviSourceFilter* owner, std::string name, int stream, MediaType type,
              int32_t bufferBytes, bool video)
        : SourceStreamPin(owner, std::move(name)),
          owner_(owner),
          stream_(stream),
          type_(std::move(type)),
          bufferBytes_(bufferBytes),
          video_(video) {}

    Result CheckMediaType(const MediaType& type) override {
        return type.majorType == type_.majorType && type.subtype == type_.subtype &&
                       type.format == type_.format
                   ? com::S_OK
                   : graph::E_TYPE_NOT_ACCEPTED;
    }
    Result ProposeMediaType(int index, MediaType* type) override {
        if (index > 0) return com::S_FALSE;
        *type = type_;
        return com::S_OK;
    }
    Result DecideBufferSize(const graph::AllocatorProperties& downstream,
                            graph::AllocatorProperties* wanted) override {
        wanted->buffers = std::max(4, downstream.buffers);
        wanted->bufferSize = bufferBytes_;
        return com::S_OK;
    }

  protected:
    void OnThreadStart() override {
        window_ = owner_->window();
        packet_ = media::makePacket();
        input_ = openInput(window_.path);
        if (!input_ || stream_ >= int(input_->nb_streams)) {
            input_.reset();
            return;
        }
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            input_->streams[i]->discard = int(i) == stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        AVStream* stream = input_->streams[stream_];
        if (window_.start > 0) {
            const int64_t ts = av_rescale_q(window_.start, kUnits, stream->time_base);
            // The key frame at or before the target; decoding runs on from there.
            if (av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            }
        }
    }
    void OnThreadStop() override {
        input_.reset();
        packet_.reset();
    }

    Result FillBuffer(graph::Sample* sample) override {
        if (!input_ || !packet_) return com::E_FAIL;
        AVStream* stream = input_->streams[stream_];
        for (;;) {
            if (stopRequested()) return com::S_FALSE;
            av_packet_unref(packet_.get());
            const int error = av_read_frame(input_.get(), packet_.get());
            if (error == AVERROR_EOF) return com::S_FALSE;
            if (error < 0) return com::E_FAIL;
            if (packet_->stream_index != stream_ || packet_->size <= 0) continue;
            const int64_t when = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (when == AV_NOPTS_VALUE) continue;
            const ReferenceTime at = av_rescale_q(when, stream->time_base, kUnits);
            if (at >= window_.stop) return com::S_FALSE;
            const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
            if (video_ && !key && owner_->rate() >= kKeyFramesOnlyRate) continue;
            ReferenceTime length = packet_->duration > 0
                                       ? av_rescale_q(packet_->duration, stream->time_base, kUnits)
                                       : 1;
            const ReferenceTime start = at - window_.start, end = start + length;
            // Sound before the target is of no use to anyone; pictures before
            // it are needed by the decoder (it shows none of them).
            if (!video_ && end <= 0) continue;
            if (packet_->size > sample->GetSize()) {
                owner_->log().warn("frame of %d bytes over the %d-byte buffer dropped",
                                   packet_->size, sample->GetSize());
                continue;
            }
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, packet_->data, size_t(packet_->size));
            sample->SetActualDataLength(packet_->size);
            sample->SetSyncPoint(key);
            sample->SetTime(&start, &end);
            return com::S_OK;
        }
    }

  private:
    AviSourceFilter* owner_;
    const int stream_;
    const MediaType type_;
    const int32_t bufferBytes_;
    const bool video_;
    // Pin thread only.
    Window window_;
    media::InputFormatPtr input_;
    media::PacketPtr packet_;
};

AviSourceFilter::AviSourceFilter() : FilterWithInterfaces(kAviSourceClsid, kAviSourceName) {}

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
    const int32_t fallback = std::max(65536, v->codecpar->width * v->codecpar->height * 3);
    int64_t duration = v->duration != AV_NOPTS_VALUE
                           ? av_rescale_q(v->duration, v->time_base, kUnits)
                           : av_rescale_q(input->duration, AV_TIME_BASE_Q, kUnits);
    duration = std::max<int64_t>(0, duration);
    addPin(std::make_unique<StreamPin>(this, "Video", video, videoType(v),
                                       largestFrame(v, fallback), true));
    if (audio >= 0) {
        AVStream* a = input->streams[audio];
        addPin(std::make_unique<StreamPin>(this, "Audio", audio, audioType(a),
                                           largestFrame(a, 1 << 16), false));
    }
    std::lock_guard lock(mutex_);
    path_ = fileName;
    loaded_ = true;
    duration_ = duration;
    start_ = 0;
    stop_ = duration;
    frameCount_ = avformat_index_get_entries_count(v);
    frameNum_ = v->time_base.num;
    frameDen_ = v->time_base.den;
    return com::S_OK;
}

Result AviSourceFilter::GetCurFile(char* fileName, int32_t size) {
    if (!fileName || size <= 0) return com::E_POINTER;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    if (path_.size() + 1 > size_t(size)) return com::E_OUTOFMEMORY;
    std::memcpy(fileName, path_.c_str(), path_.size() + 1);
    return com::S_OK;
}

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
    if (state() != graph::FilterState::Stopped) return graph::E_NOT_STOPPED;
    std::lock_guard lock(mutex_);
    if (!loaded_) return com::E_FAIL;
    if (stop) stop_ = std::clamp<int64_t>(*stop, 0, duration_);
    if (current) start_ = std::clamp<int64_t>(*current, 0, duration_);
    return com::S_OK;
}

Result AviSourceFilter::SetRate(double rate) {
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
