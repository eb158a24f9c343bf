/*
 * Exports one channel's recordings over a time range into a single file. gatherSegments finds the
 * finished recordings that overlap the range in the day folders. ExportWriter then opens the
 * output from the first of them: MP4 when the muxer takes its video codec, otherwise AVI. Each
 * segment's video is copied without re-encoding, while audio is copied for AVI or decoded,
 * resampled and encoded to AAC for MP4. Times are rebuilt from each segment's start and frame
 * index, shifted so that the first frame written is at zero. Everything goes to "<output>.part",
 * which is renamed at the end.
 */
#include "viewer/core/exporter.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "platform/media/av_ptr.h"
#include "platform/os/file_safety.h"
#include "viewer/core/calendar_model.h"

namespace vtl::viewer {
namespace fs = std::filesystem;
namespace {

// Microseconds per second; all times inside the writer are microseconds from the range start.
constexpr int64_t kUs = 1'000'000;
// How many packets of a segment are looked at for B-frames.
constexpr int kBFrameProbePackets = 300;
constexpr int kAacBitRate = 64000;

// Reads the time as local time through mktime. tm_isdst of -1 lets the library decide whether
// daylight saving applies, so range and recording times are compared on one scale.
int64_t epochOf(const common::RecordingTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

struct BsfDeleter {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
// Closes the IO first, then frees the context. run may already have closed pb through avio_closep,
// which nulls it, so the check here skips it.
struct OutputDeleter {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// The context is wrapped before the stream probe, so a failing probe still frees it; either
// failure returns null.
media::InputFormatPtr openInput(const fs::path& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    media::InputFormatPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
    return input;
}

int findStream(AVFormatContext* input, AVMediaType type) {
    return av_find_best_stream(input, type, -1, -1, nullptr, 0);
}

// The coding type of an MPEG-4 picture: 'I', 'P', 'B' or 'S'; 0 when none.
char mpeg4PictureType(const uint8_t* data, int size) {
    // Stops at the first 00 00 01 B6 followed by at least one byte. The top two bits of that byte
    // index "IPBS", so 0x88 gives 2, which is 'B'.
    for (int i = 0; i + 4 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) {
            return "IPBS"[data[i + 4] >> 6];
        }
    }
    return 0;
}

// Opens the file a second time, looks only at MPEG-4 video and reads at most kBFrameProbePackets
// video packets. It stops at the first B picture found.
bool hasBFrames(const fs::path& path) {
    auto input = openInput(path);
    if (!input) return false;
    const int video = findStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (video < 0 || input->streams[video]->codecpar->codec_id != AV_CODEC_ID_MPEG4) return false;
    auto packet = media::makePacket();
    bool found = false;
    for (int n = 0;
         !found && n < kBFrameProbePackets && av_read_frame(input.get(), packet.get()) >= 0;) {
        if (packet->stream_index == video) {
            ++n;
            // Every picture of the packet: a packed B-frame rides behind its reference.
            for (int at = 0; !found && at < packet->size; ++at) {
                // Each pass checks the first picture at or after `at`. The search below then moves
                // `at` to the next start code at least 4 bytes on, and the packet ends when none
                // is left.
                found = mpeg4PictureType(packet->data + at, packet->size - at) == 'B';
                const uint8_t* p = packet->data + at;
                // Skip to the next picture start.
                if (!found) {
                    const uint8_t* next = nullptr;
                    for (int i = 4; at + i + 4 < packet->size; ++i) {
                        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) {
                            next = p + i;
                            break;
                        }
                    }
                    if (!next) break;
                    // The -1 offsets the loop's ++at so that the next pass starts on the start
                    // code.
                    at = int(next - packet->data) - 1;
                }
            }
        }
        av_packet_unref(packet.get());
    }
    return found;
}

std::string errorText(int error) {
    return media::avErrorText(error);
}

// Writes the export: one output, the video copied, the audio either copied
// or re-encoded to AAC.
class ExportWriter {
  public:
    // Keeps references to the request and the progress callback, so both must outlive the writer.
    ExportWriter(const ExportRequest& request, const ExportProgress& progress)
        : request_(request), progress_(progress) {}

    ExportResult run(const std::vector<ExportSegment>& segments);

  private:
    // A video packet held back while display order is rebuilt. decodeIndex is its place in decode
    // order, reference is false only for B-frames, and pts is a B-frame's display index.
    struct Pending {
        media::PacketPtr packet;
        int64_t decodeIndex = 0;
        bool reference = true;
        int64_t pts = 0;  // in frames, B-frames only until the next reference
    };

    int openOutput(AVFormatContext* first, int video, int audio);
    int openAacEncoder(const AVCodecParameters* source);
    int copySegment(const ExportSegment& segment, bool& reachedEnd);
    int writeVideo(media::PacketPtr packet, int64_t timeUs, int64_t decodeTimeUs);
    int handleAudio(AVPacket* packet, int64_t timeUs);
    int encodeAudio(bool flush);
    int drainEncoder(AVFrame* frame);
    int flushPending(std::deque<Pending>& pending, int64_t nextReference, int64_t frameUs,
                     int64_t segmentUs);
    bool reportProgress(int64_t timeUs);

    const ExportRequest& request_;
    const ExportProgress& progress_;
    ExportResult result_;
    OutputPtr output_;
    fs::path temporary_;
    bool mp4_ = false;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    AVCodecID videoCodec_ = AV_CODEC_ID_NONE;
    // Length of the requested range; packets at or after it are not copied.
    int64_t rangeUs_ = 0;
    std::optional<int64_t> originUs_;  // the display time of the first key frame written
    // INT64_MIN lets the first packet of each stream through the "must grow" checks.
    int64_t lastVideoDts_ = INT64_MIN;
    int64_t lastAudioDts_ = INT64_MIN;
    int lastPercent_ = -1;
    // Audio of the current segment.
    AVStream* audioIn_ = nullptr;
    media::CodecContextPtr decoder_;
    media::SwrPtr resampler_;
    media::CodecContextPtr encoder_;
    FifoPtr fifo_;
    int64_t fifoPts_ = 0;     // in samples, of the first sample in the fifo
    int64_t encodedEnd_ = 0;  // in samples, after the last one encoded
    bool fifoStarted_ = false;
};

// Percent is time×100/range, clamped to 0..99, so a range of 600 s at 150 s gives 25. The callback
// is called only when the percent changes, and its false result means cancel. 100 is sent by run
// only after success.
bool ExportWriter::reportProgress(int64_t timeUs) {
    if (!progress_) return true;
    const int percent =
        rangeUs_ > 0 ? static_cast<int>(std::clamp<int64_t>(timeUs * 100 / rangeUs_, 0, 99)) : 0;
    if (percent == lastPercent_) return true;
    lastPercent_ = percent;
    return progress_(percent);
}

int ExportWriter::openOutput(AVFormatContext* first, int video, int audio) {
    const AVCodecParameters* videoPar = first->streams[video]->codecpar;
    videoCodec_ = videoPar->codec_id;
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    // MP4 is used only when the muxer answers 1 for the video codec; any other answer, or no MP4
    // muxer at all, gives AVI.
    mp4_ = mp4 && avformat_query_codec(mp4, videoPar->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    const AVOutputFormat* format = mp4_ ? mp4 : av_guess_format("avi", nullptr, nullptr);
    result_.format = mp4_ ? "mp4" : "avi";
    AVFormatContext* raw = nullptr;
    int error = avformat_alloc_output_context2(&raw, format, nullptr, nullptr);
    if (error < 0) return error;
    output_.reset(raw);
    videoOut_ = avformat_new_stream(raw, nullptr);
    if (!videoOut_) return AVERROR(ENOMEM);
    if ((error = avcodec_parameters_copy(videoOut_->codecpar, videoPar)) < 0) return error;
    // A zero tag lets the chosen container put its own tag for the codec.
    videoOut_->codecpar->codec_tag = 0;
    // Video timestamps are counted in 1/90000 s before the header is written.
    videoOut_->time_base = AVRational{1, 90000};
    videoOut_->avg_frame_rate = first->streams[video]->avg_frame_rate;
    if (audio >= 0) {
        audioOut_ = avformat_new_stream(raw, nullptr);
        if (!audioOut_) return AVERROR(ENOMEM);
        const AVCodecParameters* audioPar = first->streams[audio]->codecpar;
        // For MP4 the audio stream takes the AAC encoder's parameters and sample-rate time base;
        // for AVI it copies the source's parameters and time base.
        if (mp4_) {
            if ((error = openAacEncoder(audioPar)) < 0) return error;
            if ((error = avcodec_parameters_from_context(audioOut_->codecpar, encoder_.get())) < 0)
                return error;
            audioOut_->time_base = encoder_->time_base;
        } else {
            if ((error = avcodec_parameters_copy(audioOut_->codecpar, audioPar)) < 0) return error;
            audioOut_->codecpar->codec_tag = 0;
            audioOut_->time_base = first->streams[audio]->time_base;
        }
    }
    temporary_ = request_.output;
    temporary_ += ".part";
    ::unlink(temporary_.c_str());
    if ((error = avio_open(&raw->pb, temporary_.c_str(), AVIO_FLAG_WRITE)) < 0) return error;
    // avformat_write_header may change the streams' time bases, so later rescaling reads them from
    // videoOut_ and audioOut_ rather than from the values set above.
    return avformat_write_header(raw, nullptr);
}

int ExportWriter::openAacEncoder(const AVCodecParameters* source) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return AVERROR_ENCODER_NOT_FOUND;
    encoder_.reset(avcodec_alloc_context3(aac));
    if (!encoder_) return AVERROR(ENOMEM);
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Defaults of 8000 Hz and mono stand in when the source gives no rate or channel count. At
    // 8000 Hz the bit rate below is min(64000, 5×8000) = 40000 per channel.
    encoder_->sample_rate = source->sample_rate > 0 ? source->sample_rate : 8000;
    av_channel_layout_default(&encoder_->ch_layout, source->ch_layout.nb_channels > 0
                                                        ? source->ch_layout.nb_channels
                                                        : 1);
    // AAC carries at most 6144 bits per channel in a frame of 1024 samples.
    encoder_->bit_rate = std::min<int64_t>(kAacBitRate, 5LL * encoder_->sample_rate) *
                         encoder_->ch_layout.nb_channels;
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // The encoder's setup goes into extradata, where MP4 keeps it.
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int error = avcodec_open2(encoder_.get(), aac, nullptr);
    if (error < 0) return error;
    // The fifo starts with room for four encoder frames of planar float samples.
    fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels,
                                    encoder_->frame_size * 4));
    return fifo_ ? 0 : AVERROR(ENOMEM);
}

// Sends one frame, or null to flush, then writes every packet the encoder has ready, rescaled to
// the stream's time base. An EOF from the send is let through, so a flush after the end is
// harmless; EAGAIN or EOF from the receive end the loop without error.
int ExportWriter::drainEncoder(AVFrame* frame) {
    int error = avcodec_send_frame(encoder_.get(), frame);
    if (error < 0 && error != AVERROR_EOF) return error;
    auto packet = media::makePacket();
    while ((error = avcodec_receive_packet(encoder_.get(), packet.get())) >= 0) {
        av_packet_rescale_ts(packet.get(), encoder_->time_base, audioOut_->time_base);
        packet->stream_index = audioOut_->index;
        ++result_.audioPackets;
        if ((error = av_interleaved_write_frame(output_.get(), packet.get())) < 0) return error;
    }
    return error == AVERROR(EAGAIN) || error == AVERROR_EOF ? 0 : error;
}

// Takes frame_size samples per frame. With flush, the last short frame is filled out with the
// silence written first. Each frame's pts is fifoPts_, which then moves on by a full frame even
// for a short one, and encodedEnd_ follows it.
int ExportWriter::encodeAudio(bool flush) {
    const int frameSize = encoder_->frame_size;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
           (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        auto frame = media::makeFrame();
        frame->nb_samples = frameSize;
        frame->format = encoder_->sample_fmt;
        frame->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
        int error = av_frame_get_buffer(frame.get(), 0);
        if (error < 0) return error;
        av_samples_set_silence(frame->extended_data, 0, frameSize, frame->ch_layout.nb_channels,
                               encoder_->sample_fmt);
        const int n = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data),
                                         std::min(frameSize, av_audio_fifo_size(fifo_.get())));
        if (n < 0) return n;
        frame->pts = fifoPts_;
        fifoPts_ += frameSize;
        encodedEnd_ = fifoPts_;
        if ((error = drainEncoder(frame.get())) < 0) return error;
    }
    return 0;
}

// For AVI, the packet is copied with its time rescaled, and a block whose stamp would not grow
// past the last one is dropped. For MP4, it is decoded and resampled into the fifo, with positions
// counted in output samples.
int ExportWriter::handleAudio(AVPacket* packet, int64_t timeUs) {
    if (!mp4_) {
        packet->stream_index = audioOut_->index;
        const int64_t ts = av_rescale_q(timeUs, AV_TIME_BASE_Q, audioOut_->time_base);
        if (ts <= lastAudioDts_) return 0;
        packet->pts = packet->dts = lastAudioDts_ = ts;
        packet->duration =
            av_rescale_q(packet->duration, audioIn_->time_base, audioOut_->time_base);
        packet->pos = -1;
        ++result_.audioPackets;
        return av_interleaved_write_frame(output_.get(), packet);
    }
    // With no decoder for this segment, its audio is left out of an MP4.
    if (!decoder_) return 0;
    int error = avcodec_send_packet(decoder_.get(), packet);
    if (error < 0) return 0;  // a damaged block is skipped
    auto frame = media::makeFrame();
    const int rate = encoder_->sample_rate;
    // The block's position in output samples: 2,500,000 µs at 8000 Hz is sample 20000.
    int64_t at = av_rescale(timeUs, rate, kUs);
    while (avcodec_receive_frame(decoder_.get(), frame.get()) >= 0) {
        if (!resampler_) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &encoder_->ch_layout, encoder_->sample_fmt, rate,
                                    &frame->ch_layout, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                return AVERROR(EINVAL);
            }
            resampler_.reset(raw);
        }
        // The resampler is built on the first decoded frame of the segment, from that frame's own
        // layout, format and rate.
        const int room = swr_get_out_samples(resampler_.get(), frame->nb_samples);
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels,
                                               room, encoder_->sample_fmt, 0) < 0) {
            return AVERROR(ENOMEM);
        }
        const int n =
            swr_convert(resampler_.get(), converted, room,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n > 0) {
            // expected is the sample just after the last one the fifo holds.
            const int64_t expected = fifoPts_ + av_audio_fifo_size(fifo_.get());
            if (!fifoStarted_) {
                // The first samples written fix where the fifo starts; a negative time is taken as
                // 0.
                fifoPts_ = std::max<int64_t>(at, 0);
                fifoStarted_ = true;
            } else if (at > expected + rate / 10) {
                // A gap between recordings: what is held goes out first.
                if ((error = encodeAudio(true)) < 0) {
                    av_freep(&converted[0]);
                    av_freep(&converted);
                    return error;
                }
                // When the block lies more than rate/10 samples (800 at 8000 Hz) past expected,
                // the held audio is encoded first. The fifo then restarts at the block's time, but
                // never before what was already encoded. Smaller gaps or overlaps are simply
                // appended.
                fifoPts_ = std::max(at, encodedEnd_);
            }
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted), n);
        }
        // at moves on by this frame's length at the output rate, so the next frame from the same
        // packet follows on.
        at += av_rescale(frame->nb_samples, rate, frame->sample_rate);
        av_freep(&converted[0]);
        av_freep(&converted);
        av_frame_unref(frame.get());
        if ((error = encodeAudio(false)) < 0) return error;
    }
    return 0;
}

// The first video packet written sets the origin, so output times start at 0. Decode times are
// forced to grow by at least one tick (a computed 3600 after a last 3600 becomes 3601), and pts is
// raised to at least the dts.
int ExportWriter::writeVideo(media::PacketPtr packet, int64_t timeUs, int64_t decodeTimeUs) {
    if (!originUs_) originUs_ = timeUs;
    packet->stream_index = videoOut_->index;
    packet->pts = av_rescale_q(timeUs - *originUs_, AV_TIME_BASE_Q, videoOut_->time_base);
    int64_t dts = av_rescale_q(decodeTimeUs - *originUs_, AV_TIME_BASE_Q, videoOut_->time_base);
    // Segments may touch or overlap by a frame; decode times must grow.
    if (dts <= lastVideoDts_) dts = lastVideoDts_ + 1;
    if (packet->pts < dts) packet->pts = dts;
    packet->dts = lastVideoDts_ = dts;
    packet->duration = 0;
    packet->pos = -1;
    ++result_.videoFrames;
    return av_interleaved_write_frame(output_.get(), packet.get());
}

// Writes the packets held since the last reference frame, now that the next
// reference (at decode index `nextReference`) says when the held one shows.
int ExportWriter::flushPending(std::deque<Pending>& pending, int64_t nextReference, int64_t frameUs,
                               int64_t segmentUs) {
    for (auto& held : pending) {
        // A held reference shows just before the next one; a B-frame keeps its own display index.
        // For example, decode order P at 1, B at 2, B at 3 with the next reference at 4 shows the
        // B-frames at 1 and 2 and the P-frame at 3.
        const int64_t display = held.reference ? nextReference - 1 : held.pts;
        const int64_t timeUs = segmentUs + display * frameUs;
        // Decode times run one frame behind the index, so a reference shown one frame late still
        // has its dts no later than its pts.
        const int64_t decodeUs = segmentUs + (held.decodeIndex - 1) * frameUs;
        if (int error = writeVideo(std::move(held.packet), timeUs, decodeUs); error < 0)
            return error;
    }
    pending.clear();
    return 0;
}

// Copies the video of one recording from the first usable key frame up to the range end, and its
// audio beside it. reachedEnd is set once a frame at or past the end is met, which also stops the
// caller's loop over segments.
int ExportWriter::copySegment(const ExportSegment& segment, bool& reachedEnd) {
    auto input = openInput(segment.path);
    if (!input) return AVERROR_INVALIDDATA;
    const int video = findStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (video < 0) return 0;  // nothing to show from this one
    const int audio = audioOut_ ? findStream(input.get(), AVMEDIA_TYPE_AUDIO) : -1;
    AVStream* videoIn = input->streams[video];
    if (videoIn->codecpar->codec_id != videoCodec_) return 0;  // another codec cannot join
    // The segment's start relative to the range start; it is negative for a recording that began
    // before the range.
    const int64_t segmentUs = (epochOf(segment.start) - epochOf(request_.from)) * kUs;
    AVRational rate =
        videoIn->avg_frame_rate.num > 0 ? videoIn->avg_frame_rate : av_inv_q(videoIn->time_base);
    // Length of one frame: at 25 fps this is 40000 µs.
    const int64_t frameUs = av_rescale(kUs, rate.den, rate.num);

    // For MPEG-4, a bitstream filter splits packets that hold several pictures into one picture
    // per packet. If the filter is missing or fails to start, packets pass as they are.
    BsfPtr unpack;
    if (videoCodec_ == AV_CODEC_ID_MPEG4) {
        const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
        AVBSFContext* raw = nullptr;
        if (filter && av_bsf_alloc(filter, &raw) >= 0) {
            unpack.reset(raw);
            avcodec_parameters_copy(raw->par_in, videoIn->codecpar);
            raw->time_base_in = videoIn->time_base;
            if (av_bsf_init(raw) < 0) unpack.reset();
        }
    }
    // Display order is rebuilt only when the probe found B-frames in this file.
    const bool reorder = videoCodec_ == AV_CODEC_ID_MPEG4 && hasBFrames(segment.path);

    // The audio decoder is per segment. When its codec is missing or fails to open, decoder_ stays
    // empty and handleAudio drops this segment's audio.
    audioIn_ = audio >= 0 ? input->streams[audio] : nullptr;
    decoder_.reset();
    resampler_.reset();
    if (audioIn_ && mp4_) {
        const AVCodec* codec = avcodec_find_decoder(audioIn_->codecpar->codec_id);
        if (codec) {
            decoder_.reset(avcodec_alloc_context3(codec));
            avcodec_parameters_to_context(decoder_.get(), audioIn_->codecpar);
            if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) decoder_.reset();
        }
    }

    // Before the range starts: the frames since the last key frame, and the
    // audio beside them.
    std::vector<std::pair<media::PacketPtr, int64_t>> lead;
    // Audio read before anything is written waits here with its time, to go out once the lead
    // frames are written.
    std::vector<std::pair<media::PacketPtr, int64_t>> leadAudio;
    std::deque<Pending> pending;
    int64_t decodeIndex = 0;
    int64_t firstDts = AV_NOPTS_VALUE;
    int64_t audioSamples = 0;
    // B-frames right after the first key frame show before it and lean on
    // frames that are not copied.
    bool skipLeadingB = reorder && !originUs_;
    auto packet = media::makePacket();
    int error = 0;

    // Hands one unpacked video packet on, in decode order.
    auto emit = [&](media::PacketPtr out, int64_t index) -> int {
        // Without reordering, display and decode time are both the frame's index time. With
        // reordering, a reference first writes what is held, then is held itself, while B-frames
        // are held until the next reference.
        const int64_t timeUs = segmentUs + index * frameUs;
        if (!reorder) return writeVideo(std::move(out), timeUs, timeUs);
        const char type = mpeg4PictureType(out->data, out->size);
        if (type == 'B' && skipLeadingB) return 0;
        // The first key frame is pushed while pending is empty, so the B-frames before the next
        // reference are still dropped. That reference finds the key frame held and ends the
        // skipping.
        if (type != 'B' && !pending.empty()) skipLeadingB = false;
        if (type == 'B') {
            pending.push_back({std::move(out), index, false, index - 1});
            return 0;
        }
        if (int e = flushPending(pending, index, frameUs, segmentUs); e < 0) return e;
        pending.push_back({std::move(out), index, true, 0});
        return 0;
    };

    while (!reachedEnd && (error = av_read_frame(input.get(), packet.get())) >= 0) {
        media::PacketPtr own = media::makePacket();
        av_packet_move_ref(own.get(), packet.get());
        if (own->stream_index == audio && audioIn_) {
            // Audio times count the samples of the blocks: the recordings'
            // audio headers are not to be trusted for it.
            const int samples = av_get_audio_frame_duration2(audioIn_->codecpar, own->size);
            const int sampleRate = audioIn_->codecpar->sample_rate;
            // Blocks whose sample count or rate cannot be worked out are skipped and do not
            // advance the count.
            if (samples <= 0 || sampleRate <= 0) continue;
            // With 4000 samples counted at 8000 Hz, the block starts 0.5 s after the segment
            // start.
            const int64_t timeUs = segmentUs + av_rescale(audioSamples, kUs, sampleRate);
            audioSamples += samples;
            own->duration = av_rescale_q(samples, AVRational{1, sampleRate}, audioIn_->time_base);
            // Audio at or past the range end is dropped, though reading goes on.
            if (timeUs >= rangeUs_) continue;
            if (!originUs_) {
                leadAudio.emplace_back(std::move(own), timeUs);
                continue;
            }
            // Audio from before the first written frame is dropped.
            if (timeUs < *originUs_) continue;
            if ((error = handleAudio(own.get(), timeUs - *originUs_)) < 0) break;
            continue;
        }
        if (own->stream_index != video) continue;
        // The index counts frames from the segment's first video dts. With time base 1/90000 at 25
        // fps, a dts difference of 7200 gives index 2; a packet without a dts takes the next
        // index.
        if (firstDts == AV_NOPTS_VALUE) firstDts = own->dts != AV_NOPTS_VALUE ? own->dts : 0;
        const int64_t index =
            own->dts != AV_NOPTS_VALUE
                ? av_rescale_q(own->dts - firstDts, videoIn->time_base, av_inv_q(rate))
                : decodeIndex;
        decodeIndex = index + 1;
        const int64_t timeUs = segmentUs + index * frameUs;
        // The first frame at or past the range end stops this segment and every later one.
        if (timeUs >= rangeUs_) {
            reachedEnd = true;
            break;
        }
        std::vector<media::PacketPtr> unpacked;
        if (unpack) {
            // A packet the filter refuses is skipped.
            if (av_bsf_send_packet(unpack.get(), own.get()) < 0) continue;
            for (;;) {
                media::PacketPtr out = media::makePacket();
                if (av_bsf_receive_packet(unpack.get(), out.get()) < 0) break;
                unpacked.push_back(std::move(out));
            }
        } else {
            unpacked.push_back(std::move(own));
        }
        for (auto& out : unpacked) {
            const bool key = out->flags & AV_PKT_FLAG_KEY;
            if (!originUs_) {
                // Before the range start, only the frames since the latest key frame are kept, so
                // writing can begin on a key frame when the range starts.
                if (timeUs < 0) {
                    if (key) lead.clear();
                    if (key || !lead.empty()) lead.emplace_back(std::move(out), index);
                    continue;
                }
                // Inside the range with nothing held, non-key frames are dropped until a key frame
                // arrives.
                if (lead.empty() && !key) continue;  // wait for a key frame
                if (key) lead.clear();               // a key frame right at the start begins it
                lead.emplace_back(std::move(out), index);
                // The held frames go out in decode order with their own indices.
                for (auto& [held, heldIndex] : lead) {
                    if ((error = emit(std::move(held), heldIndex)) < 0) break;
                }
                lead.clear();
                if (error < 0) break;
                // The audio that arrived beside the lead frames.
                for (auto& [block, blockUs] : leadAudio) {
                    // Held audio earlier than the origin is dropped; the rest is timed from it.
                    if (blockUs < *originUs_) continue;
                    if ((error = handleAudio(block.get(), blockUs - *originUs_)) < 0) break;
                }
                leadAudio.clear();
                if (error < 0) break;
                continue;
            }
            if ((error = emit(std::move(out), index)) < 0) break;
        }
        if (error < 0) break;
        // Progress is checked once per video packet; a false answer stops the export as cancelled.
        if (!reportProgress(timeUs)) {
            result_.cancelled = true;
            return AVERROR_EXIT;
        }
    }
    // End of file is the normal end of a segment.
    if (error == AVERROR_EOF) error = 0;
    if (error < 0) return error;
    // The last held reference shows after the B-frames decoded before it.
    return flushPending(pending, decodeIndex, frameUs, segmentUs);
}

// Checks the request, opens the output from the first segment and copies the segments in order
// until the range end. It then flushes the AAC encoder, writes the trailer and renames the part
// file. Each failure leaves an errno-style code and message in the result.
ExportResult ExportWriter::run(const std::vector<ExportSegment>& segments) {
    result_.segments = segments.size();
    rangeUs_ = (epochOf(request_.to) - epochOf(request_.from)) * kUs;
    if (segments.empty()) {
        result_.error = ENOENT;
        result_.message = "no recording of that channel covers the range";
        return result_;
    }
    if (!request_.replace && fs::exists(request_.output)) {
        result_.error = EEXIST;
        result_.message = "the output file exists";
        return result_;
    }
    auto first = openInput(segments.front().path);
    const int video = first ? findStream(first.get(), AVMEDIA_TYPE_VIDEO) : -1;
    if (video < 0) {
        result_.error = EINVAL;
        result_.message = "the first recording cannot be read";
        return result_;
    }
    const int audio = findStream(first.get(), AVMEDIA_TYPE_AUDIO);
    int error = openOutput(first.get(), video, audio);
    // The first input is closed once the output is set up; copySegment opens each file again.
    first.reset();
    bool reachedEnd = false;
    for (size_t i = 0; error >= 0 && i < segments.size() && !reachedEnd; ++i) {
        error = copySegment(segments[i], reachedEnd);
    }
    // What is left in the fifo is encoded, padded with silence, and then the encoder is drained.
    if (error >= 0 && encoder_) {
        error = encodeAudio(true);
        if (error >= 0) error = drainEncoder(nullptr);
    }
    // A run that wrote no video gets no trailer and counts as failed, so its part file is removed
    // below.
    if (error >= 0 && result_.videoFrames == 0) {
        result_.error = ENOENT;
        result_.message = "no video in the range";
    } else if (error >= 0) {
        error = av_write_trailer(output_.get());
    }
    // The file is closed before the rename, so the renamed file holds all of the written data.
    if (output_ && output_->pb) avio_closep(&output_->pb);
    if (error >= 0 && result_.error == 0) {
        // Replacing uses a plain rename. Otherwise renameNoReplace is used, and a non-zero result
        // from it is taken as the error.
        const int renamed =
            request_.replace
                ? (::rename(temporary_.c_str(), request_.output.c_str()) == 0 ? 0 : errno)
                : os::renameNoReplace(temporary_, request_.output);
        if (renamed != 0) {
            result_.error = renamed;
            result_.message = "cannot rename the finished file";
        }
    } else if (result_.error == 0) {
        result_.error = result_.cancelled ? ECANCELED : EIO;
        result_.message = result_.cancelled ? "cancelled" : errorText(error);
    }
    // On any error the part file is deleted.
    if (result_.error != 0 && !temporary_.empty()) ::unlink(temporary_.c_str());
    // 100 percent is reported only after a successful rename.
    if (result_.error == 0 && progress_) progress_(100);
    return result_;
}

}  // namespace

// Splits "<address>-<port>-<channel>" at the last two dashes, so the address may itself hold
// dashes. For "A-B-554-2", the address part is "A-B", the port 554 and the channel 2.
std::optional<ExportChannel> parseExportChannel(std::string_view text) {
    const size_t channelDash = text.rfind('-');
    // A dash at position 0 leaves an empty part, and refusing it also keeps channelDash - 1 from
    // wrapping below zero.
    if (channelDash == std::string_view::npos || channelDash == 0) return std::nullopt;
    const size_t portDash = text.rfind('-', channelDash - 1);
    if (portDash == std::string_view::npos || portDash == 0) return std::nullopt;
    const std::string_view address = text.substr(0, portDash);
    auto decoded = common::decodeAddress(address);
    if (!decoded) return std::nullopt;
    // The prefix check is the shared one: it refuses what no name can hold.
    ExportChannel out;
    out.address = *decoded;
    try {
        size_t used = 0;
        const std::string port(text.substr(portDash + 1, channelDash - portDash - 1));
        out.port = std::stoi(port, &used);
        // stoi throws on empty or out-of-range text, which gives nothing. Trailing characters are
        // refused by comparing the count it used with the length.
        if (used != port.size()) return std::nullopt;
        const std::string channel(text.substr(channelDash + 1));
        out.channel = std::stoi(channel, &used);
        if (used != channel.size()) return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
    if (!common::namePrefix(out.address, out.port, out.channel)) return std::nullopt;
    return out;
}

std::optional<common::RecordingTime> parseExportTime(std::string_view text) {
    return common::parseRecordingTime(text);
}

// Walks the day folders from the day before the start date to the end date. It keeps finished
// recordings of the channel that overlap the range, once each and sorted by start.
std::vector<ExportSegment> gatherSegments(const fs::path& root, const ExportChannel& channel,
                                          const common::RecordingTime& from,
                                          const common::RecordingTime& to) {
    std::vector<ExportSegment> out;
    const int64_t fromEpoch = epochOf(from);
    const int64_t toEpoch = epochOf(to);
    // An empty or reversed range finds nothing.
    if (toEpoch <= fromEpoch) return out;
    // A recording that started the day before may run into the range. Days
    // are stepped as dates: some local days are 23 or 25 hours long.
    const CalendarDate last{to.year, to.month, to.day};
    for (CalendarDate day = addDays({from.year, from.month, from.day}, -1); day <= last;
         day = addDays(day, 1)) {
        const common::RecordingTime t{day.year, day.month, day.day, 0, 0, 0};
        const auto names = common::dayFolderNames(t, common::TreeKind::Recordings);
        const fs::path folder = root / names[0] / names[1] / names[2];
        std::error_code error;
        // With the error_code form, a missing day folder yields no entries instead of throwing.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            auto parsed = common::parseRecordingFileName(name);
            if (!parsed || parsed->kind != common::RecordingFileKind::Finished ||
                parsed->address != channel.address || parsed->port != channel.port ||
                parsed->channel != channel.channel) {
                continue;
            }
            // Kept when the recording starts before the range ends and ends after it starts. For
            // example, 09:55–10:05 overlaps a range from 10:00.
            if (epochOf(parsed->start) >= toEpoch || epochOf(parsed->end) <= fromEpoch) continue;
            // The same path can turn up from two day folders; it is taken once.
            if (std::any_of(out.begin(), out.end(),
                            [&](const ExportSegment& s) { return s.path == entry.path(); }))
                continue;
            if (!entry.is_regular_file(error)) continue;
            out.push_back({entry.path(), parsed->start, parsed->end});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const ExportSegment& a, const ExportSegment& b) { return a.start < b.start; });
    return out;
}

ExportResult exportRange(const ExportRequest& request, const ExportProgress& progress) {
    ExportWriter writer(request, progress);
    return writer.run(gatherSegments(request.root, request.channel, request.from, request.to));
}

// Applies the same MP4-or-AVI rule as openOutput to one recording, so the caller can know the
// format before exporting.
std::optional<std::string> exportFormatFor(const fs::path& recording) {
    auto input = openInput(recording);
    const int video = input ? findStream(input.get(), AVMEDIA_TYPE_VIDEO) : -1;
    if (video < 0) return std::nullopt;
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    const bool ok = mp4 && avformat_query_codec(mp4, input->streams[video]->codecpar->codec_id,
                                                FF_COMPLIANCE_NORMAL) == 1;
    return ok ? "mp4" : "avi";
}

}  // namespace vtl::viewer
