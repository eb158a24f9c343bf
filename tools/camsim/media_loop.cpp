/*
 * Builds pre-encoded media loops and keeps them in a cache keyed by their settings. For video, the
 * settings become an encoder configuration, and a test pattern with a running clock is rendered
 * and encoded frame by frame. The encoder is then flushed and the packets are kept in the order it
 * returned them. For audio, one second of sine tone at the rate named by a wire code is split
 * either into raw 16-bit blocks of 128 samples or into 256-byte ADPCM blocks from libavcodec.
 * MediaCache hands the same shared loop to every caller with equal settings.
 */
#include "tools/camsim/media_loop.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "netlib/wire.h"
#include "platform/media/av_ptr.h"
#include "platform/media/test_pattern.h"
#include "platform/media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace vtl::camsim {

// Every field, including the burned-in name, goes into the key, so two devices that differ only in
// name get separate loops; the codec tag text comes first, then fields joined by '/'.
std::string VideoSettings::key() const {
    return netlib::tagText(codec) + "/" + std::to_string(width) + "x" + std::to_string(height) +
           "/" + std::to_string(fps) + "/" + std::to_string(bitrateKbit) + "/" +
           std::to_string(frameMode) + "/" + std::to_string(gop) + "/" +
           std::to_string(loopSeconds) + "/" + name;
}

int standardHeight(int width) {
    switch (width) {
        case 720:
        case 704:
            return 576;
        case 640:
            return 480;
        case 352:
            return 288;
        case 320:
            return 240;
        case 176:
            return 144;
        case 160:
            return 120;
        default:
            // Any other width gets a 4:3 height with integer truncation: 800 gives 600, and 101
            // gives 303 / 4 = 75.
            return width * 3 / 4;
    }
}

std::shared_ptr<const VideoLoop> encodeVideoLoop(const VideoSettings& s, std::string* error) {
    media::VideoEncoderConfig config;
    config.fourcc = s.codec;
    config.width = s.width;
    config.height = s.height;
    config.fps = s.fps;
    // Converted in 64 bits from kilobits to bits per second, so 1000 becomes 1,000,000.
    config.bitrate = int64_t{s.bitrateKbit} * 1000;
    // Mode 1 makes every frame a key frame; otherwise a gop of 0 or less still becomes 1.
    config.gopSize = s.frameMode == 1 ? 1 : std::max(1, s.gop);
    // Only mode 3 allows B-frames, at most two in a row.
    config.maxBFrames = s.frameMode == 3 ? 2 : 0;
    auto encoder = media::VideoEncoder::create(config, error);
    if (!encoder) return nullptr;

    media::TestPattern pattern(s.width, s.height, s.name);
    auto picture = media::allocPicture(s.width, s.height, encoder->pixelFormat());
    if (!picture) {
        if (error) *error = "cannot allocate a picture";
        return nullptr;
    }
    std::vector<media::EncodedFrame> encoded;
    // Frame count is fps times seconds, each clamped to at least 1; 25 fps over 2 seconds gives 50
    // frames, and loopSeconds 0 counts as one second.
    const int count = std::max(1, s.fps * std::max(1, s.loopSeconds));
    // The clock burned into the loop starts at the moment it was encoded.
    const int64_t startMs = int64_t(std::time(nullptr)) * 1000;
    for (int i = 0; i < count; ++i) {
        // The encoder may still reference the previous picture buffer, so the picture is made
        // writable again before each render.
        av_frame_make_writable(picture.get());
        // Frame i shows i * 1000 / fps milliseconds after the start; frame 13 at 25 fps shows 520
        // ms later.
        pattern.render(picture.get(), i, startMs + int64_t{i} * 1000 / s.fps);
        if (!encoder->encode(picture.get(), i, encoded)) {
            if (error) *error = "encoding failed";
            return nullptr;
        }
    }
    // Flushing drains the frames the encoder still holds, such as those delayed by B-frames, onto
    // the end of the list.
    encoder->flush(encoded);
    auto loop = std::make_shared<VideoLoop>();
    loop->settings = s;
    for (auto& frame : encoded)
        loop->frames.push_back({std::move(frame.data), frame.frameType});
    if (loop->frames.empty()) {
        if (error) *error = "the encoder produced nothing";
        return nullptr;
    }
    return loop;
}

std::shared_ptr<const AudioLoop> encodeAudioLoop(const AudioSettings& s, std::string* error) {
    // A code the wire table does not know yields 0, which is treated as an error.
    const int rateHz = int(netlib::sampleRateFromCode(uint32_t(s.rateCode)));
    if (!rateHz) {
        if (error) *error = "unknown sample-rate code " + std::to_string(s.rateCode);
        return nullptr;
    }
    auto loop = std::make_shared<AudioLoop>();
    loop->settings = s;
    // One second of samples at amplitude 8000 out of the 16-bit range.
    std::vector<int16_t> tone(static_cast<size_t>(rateHz));
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * s.toneHz * double(i) / rateHz));
    }

    if (s.codec == netlib::tag("NPCM")) {
        // 128 samples (256 bytes) per message, like the ADPCM blocks.
        loop->samplesPerBlock = 128;
        // Samples past the last whole block are dropped: at 8000 Hz that is 62 blocks (7936
        // samples), leaving 64 out. Bytes are copied in host byte order.
        for (size_t at = 0; at + 128 <= tone.size(); at += 128) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data() + at);
            loop->blocks.emplace_back(bytes, bytes + 256);
        }
        return loop;
    }

    const bool ima = s.codec == netlib::tag("IPCM");
    if (!ima && s.codec != netlib::tag("MPCM")) {
        if (error) *error = "unknown audio codec " + netlib::tagText(s.codec);
        return nullptr;
    }
    const AVCodec* codec =
        avcodec_find_encoder(ima ? AV_CODEC_ID_ADPCM_IMA_WAV : AV_CODEC_ID_ADPCM_MS);
    media::CodecContextPtr context(avcodec_alloc_context3(codec));
    context->sample_rate = rateHz;
    // With one channel the planar and packed layouts hold the same bytes, so the single memcpy
    // into data[0] below serves both encoders.
    context->sample_fmt = ima ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&context->ch_layout, 1);
    // Each encoded block is set to 256 bytes before opening; the encoder then derives how many
    // samples fill one block.
    av_opt_set_int(context->priv_data, "block_size", 256, 0);
    if (!codec || avcodec_open2(context.get(), codec, nullptr) < 0) {
        if (error) *error = "cannot open the ADPCM encoder";
        return nullptr;
    }
    loop->bitsPerSample = 4;
    // frame_size is only known after avcodec_open2, so the sample count per block is read here.
    loop->samplesPerBlock = context->frame_size;
    media::FramePtr frame = media::makeFrame();
    media::PacketPtr packet = media::makePacket();
    for (size_t at = 0; at + size_t(context->frame_size) <= tone.size();
         at += size_t(context->frame_size)) {
        // The previous buffer may still be referenced by the encoder, so each frame is released
        // and given a fresh buffer.
        av_frame_unref(frame.get());
        frame->nb_samples = context->frame_size;
        frame->format = context->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        frame->sample_rate = rateHz;
        // A failure stops encoding but keeps the blocks made so far; only an empty result is
        // reported as an error.
        if (av_frame_get_buffer(frame.get(), 0) < 0) break;
        // Two bytes per mono 16-bit sample.
        std::memcpy(frame->data[0], tone.data() + at, size_t(context->frame_size) * 2);
        if (avcodec_send_frame(context.get(), frame.get()) < 0) break;
        // Every packet that is ready is drained before the next frame is sent.
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            loop->blocks.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    if (loop->blocks.empty()) {
        if (error) *error = "the audio encoder produced nothing";
        return nullptr;
    }
    return loop;
}

std::shared_ptr<const VideoLoop> MediaCache::video(const VideoSettings& settings,
                                                   std::string* error) {
    // operator[] inserts an empty slot; a failed encode leaves it empty, so the next call with the
    // same settings tries again.
    auto& slot = video_[settings.key()];
    if (!slot) slot = encodeVideoLoop(settings, error);
    return slot;
}

std::shared_ptr<const AudioLoop> MediaCache::audio(const AudioSettings& settings,
                                                   std::string* error) {
    // Audio loops are keyed by codec, rate code and tone frequency, the only fields that shape the
    // loop.
    const std::string key = netlib::tagText(settings.codec) + "/" +
                            std::to_string(settings.rateCode) + "/" +
                            std::to_string(settings.toneHz);
    auto& slot = audio_[key];
    if (!slot) slot = encodeAudioLoop(settings, error);
    return slot;
}

}  // namespace vtl::camsim
