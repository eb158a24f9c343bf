/*
 * Builds a libavcodec encoder from a FourCC and adjusts the settings to the codec's limits: H.263+
 * for non-standard H.263 sizes, the nearest frame rate the codec can signal, intra-only MJPEG, and
 * B frames only for MPEG-4, MPEG-1 and MPEG-2. encode sends one picture and drains every packet
 * that is ready; flush ends the stream and drains the rest. Each packet becomes an EncodedFrame
 * with its bytes copied, its type read from side data and its index taken from the pts. Once flush
 * has run, libavcodec takes no further pictures.
 */
#include "platform/media/video_encoder.h"

#include "platform/media/fourcc.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace vtl::media {
namespace {

// H.263 itself knows only five picture sizes; other sizes need H.263+,
// which the same decoder reads.
bool isPlainH263Size(int width, int height) {
    // Width×height pairs; any other size, for example 720×576, finds no match.
    static constexpr int kSizes[][2] = {
        {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    return std::any_of(std::begin(kSizes), std::end(kSizes),
                       [&](const int* s) { return s[0] == width && s[1] == height; });
}

// MPEG-1/2 can only signal a fixed list of frame rates; the rate only steers
// the encoder's rate control, so the nearest one does.
AVRational supportedRate(const AVCodec* codec, int fps) {
    // A codec with no rate list gets the requested rate as it is.
    AVRational wanted{fps, 1};
    if (!codec->supported_framerates) return wanted;
    AVRational best = codec->supported_framerates[0];
    double bestDistance = 1e9;
    // The list ends at an entry with num 0. With a list of 24 and 30 and fps 25, the distances are
    // 1 and 5, so 24 wins; on a tie the earlier entry stays, because the comparison is strict.
    for (const AVRational* r = codec->supported_framerates; r->num; ++r) {
        double distance = std::abs(av_q2d(*r) - fps);
        if (distance < bestDistance) {
            best = *r;
            bestDistance = distance;
        }
    }
    return best;
}

// In libavcodec's quality-stats side data, byte 4 holds the picture type. Without that data the
// key flag decides, so a B frame lacking side data is reported as 'P'.
char pictureType(const AVPacket* packet) {
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (stats && size >= 5) {
        switch (stats[4]) {
            case AV_PICTURE_TYPE_I:
                return 'I';
            case AV_PICTURE_TYPE_B:
                return 'B';
            case AV_PICTURE_TYPE_P:
                return 'P';
            default:
                break;
        }
    }
    return (packet->flags & AV_PKT_FLAG_KEY) ? 'I' : 'P';
}

}  // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::create(const VideoEncoderConfig& config,
                                                   std::string* error) {
    // The FourCC text is put in front of every reason, as in "WXYZ: not a video codec this suite
    // knows"; a null `error` is allowed.
    auto fail = [&](const std::string& why) {
        if (error) *error = fourccText(config.fourcc) + ": " + why;
        return nullptr;
    };
    AVCodecID id = videoCodecForFourcc(config.fourcc);
    if (id == AV_CODEC_ID_NONE) return fail("not a video codec this suite knows");
    if (config.width <= 0 || config.height <= 0 || config.fps <= 0)
        return fail("bad picture size or rate");
    if (id == AV_CODEC_ID_H263 && !isPlainH263Size(config.width, config.height))
        id = AV_CODEC_ID_H263P;

    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return fail("libavcodec has no encoder for it");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return fail("out of memory");

    context->width = config.width;
    context->height = config.height;
    AVRational rate = supportedRate(codec, config.fps);
    context->framerate = rate;
    // The time base is the inverse of the rate, for example 25/1 becomes 1/25, so a pts counts
    // whole frames and encode can use the picture index as pts.
    context->time_base = av_inv_q(rate);
    context->bit_rate = config.bitrate;
    // Cameras send at the rate they are set to even when the picture is
    // simple; a constant rate (with stuffing) makes the simulator do the same.
    if (id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO) {
        // The buffer is half a second of bits: 1,000,000 bit/s gives 500,000.
        context->rc_min_rate = context->rc_max_rate = config.bitrate;
        context->rc_buffer_size = static_cast<int>(config.bitrate / 2);
    }
    // A GOP of zero or less becomes 1, which makes every frame a key frame.
    context->gop_size = std::max(1, config.gopSize);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->thread_count = 1;
    const bool hasBFrames =
        id == AV_CODEC_ID_MPEG4 || id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO;
    // Codecs without B frames get 0 whatever maxBFrames says.
    context->max_b_frames = hasBFrames ? std::max(0, config.maxBFrames) : 0;
    // MPEG-4 streams carry the configured FourCC as their tag, for example DX50 or MP4S.
    if (id == AV_CODEC_ID_MPEG4) context->codec_tag = config.fourcc;
    if (id == AV_CODEC_ID_MJPEG) {
        // MJPEG takes full-range yuvj420p, which pixelFormat() then reports so callers allocate
        // that format; a GOP of 1 makes every frame intra.
        context->pix_fmt = AV_PIX_FMT_YUVJ420P;
        context->color_range = AVCOL_RANGE_JPEG;
        context->gop_size = 1;
    }
    if (id == AV_CODEC_ID_H263P) context->max_b_frames = 0;

    if (int err = avcodec_open2(context.get(), codec, nullptr); err < 0) {
        return fail("cannot open the encoder: " + avErrorText(err));
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(config, std::move(context)));
}

VideoEncoder::VideoEncoder(VideoEncoderConfig config, CodecContextPtr context)
    : config_(config), context_(std::move(context)), packet_(makePacket()), input_(makeFrame()) {}

bool VideoEncoder::encode(const AVFrame* picture, int64_t index, std::vector<EncodedFrame>& out) {
    // A null picture or a size mismatch is refused before anything reaches the encoder.
    if (!picture || picture->width != context_->width || picture->height != context_->height)
        return false;
    // Borrow the caller's planes; only the format tag and time stamp are ours.
    av_frame_unref(input_.get());
    if (av_frame_ref(input_.get(), picture) < 0) return false;
    // The format tag is overridden with the encoder's own, so a yuv420p-tagged picture is accepted
    // by MJPEG, which expects yuvj420p.
    input_->format = context_->pix_fmt;
    // pts = index comes back on the packet as EncodedFrame::index. Picture type NONE leaves the
    // frame type to the encoder's GOP.
    input_->pts = index;
    input_->pict_type = AV_PICTURE_TYPE_NONE;
    int err = avcodec_send_frame(context_.get(), input_.get());
    // The reference to the caller's planes is dropped right after the send.
    av_frame_unref(input_.get());
    return err >= 0 && drain(out);
}

bool VideoEncoder::flush(std::vector<EncodedFrame>& out) {
    // A null frame switches the encoder to draining; only then are the last reordered frames
    // released.
    if (avcodec_send_frame(context_.get(), nullptr) < 0) return false;
    return drain(out);
}

bool VideoEncoder::drain(std::vector<EncodedFrame>& out) {
    for (;;) {
        int err = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder needs more input and EOF means it is fully drained; both end
        // the loop as success.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
        if (err < 0) return false;
        EncodedFrame frame;
        // The bytes are copied out before the unref below, which lets the packet be reused.
        frame.data.assign(packet_->data, packet_->data + packet_->size);
        frame.frameType = pictureType(packet_.get());
        frame.index = packet_->pts;
        out.push_back(std::move(frame));
        av_packet_unref(packet_.get());
    }
}

}  // namespace vtl::media
