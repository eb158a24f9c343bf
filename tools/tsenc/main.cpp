// vantrel-tsenc: reads any sound file FFmpeg reads, brings it to 8000 Hz
// mono and writes it TrueSpeech-coded as a WAV file. See --help.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "filters/audio/truespeech/truespeech_encoder.h"
#include "filters/audio/truespeech/truespeech_wav.h"
#include "platform/graph/media_type.h"
#include "platform/media/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

using namespace vtl;

// Exit statuses as the help text gives them: 0 when the file is written, 1 when the input cannot
// be read or the output not written, 2 for wrong arguments.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kRateHz = 8000;

void printHelp() {
    std::printf(
        "Usage: vantrel-tsenc IN.wav OUT.wav\n"
        "\n"
        "Codes the sound of IN.wav (any file FFmpeg reads; it is mixed to mono and\n"
        "resampled to 8000 Hz first) with the TrueSpeech encoder and writes OUT.wav:\n"
        "format tag 0x22, 8000 Hz, mono, one 32-byte block per 240 samples. The last\n"
        "block is completed with silence.\n"
        "\n"
        "Exit status: 0 written; 1 the input could not be read or the output not\n"
        "written; 2 usage error.\n");
}

// The whole sound of `path` as 8000 Hz mono 16-bit samples.
bool readPcm(const char* path, std::vector<int16_t>& pcm, std::string& error) {
    AVFormatContext* raw = nullptr;
    int r = avformat_open_input(&raw, path, nullptr, nullptr);
    if (r < 0) {
        error = media::avErrorText(r);
        return false;
    }
    // From here the input context is owned, so every later return closes it.
    media::InputFormatPtr format(raw);
    if ((r = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        error = media::avErrorText(r);
        return false;
    }
    const AVCodec* codec = nullptr;
    // Picks the file's preferred audio stream and sets codec to a decoder for it. A file with no
    // audio stream, or with no decoder for it, fails here.
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        error = "no sound in the file";
        return false;
    }
    media::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        (r = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        error = "cannot decode the sound";
        return false;
    }

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawSwr = nullptr;
    // The resampler takes whatever layout, sample format and rate the decoder reports and gives
    // packed 16-bit mono at 8000 Hz. Until it is wrapped in SwrPtr, it is freed by hand on
    // failure.
    if (swr_alloc_set_opts2(&rawSwr, &mono, AV_SAMPLE_FMT_S16, kRateHz, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(rawSwr) < 0) {
        swr_free(&rawSwr);
        error = "cannot convert the sound to 8000 Hz mono";
        return false;
    }
    media::SwrPtr swr(rawSwr);

    media::PacketPtr packet = media::makePacket();
    media::FramePtr frame = media::makeFrame();
    // Appends the converted samples of one frame to pcm. It grows pcm by the most that
    // swr_get_out_samples says can come out, converts into that tail, then shrinks pcm to the
    // count made. A null frame flushes what the resampler still holds. For 1024 input samples at
    // 44100 Hz, the room is about 186 plus any held samples.
    auto convert = [&](const AVFrame* in) {
        const int room = swr_get_out_samples(swr.get(), in ? in->nb_samples : 0);
        if (room <= 0) return true;
        const size_t at = pcm.size();
        pcm.resize(at + size_t(room));
        // Mono S16 is one packed plane, so a single pointer to the first new sample is the whole
        // output.
        auto* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
        const int made = swr_convert(swr.get(), &out, room,
                                     in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                     in ? in->nb_samples : 0);
        pcm.resize(at + size_t(std::max(made, 0)));
        return made >= 0;
    };
    auto drain = [&]() {
        // Takes every frame the decoder has ready. Any non-zero result (more input needed, end or
        // error) ends the loop. Each frame is unreferenced so that the one AVFrame can be reused.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            const bool ok = convert(frame.get());
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
        return true;
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Packets of other streams are dropped. The send result is not checked, so a packet the
        // decoder refuses is passed over and reading goes on.
        if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (!drain()) {
            error = "cannot convert the sound";
            return false;
        }
    }
    // A null packet puts the decoder into draining so that its last frames come out.
    // convert(nullptr) then flushes the resampler's tail.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain() || !convert(nullptr)) {
        error = "cannot convert the sound";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printHelp();
        return kExitOk;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel-tsenc IN.wav OUT.wav (see --help)\n");
        return kExitUsage;
    }
    av_log_set_level(AV_LOG_ERROR);

    std::vector<int16_t> pcm;
    std::string error;
    if (!readPcm(argv[1], pcm, error)) {
        std::fprintf(stderr, "vantrel-tsenc: %s: %s\n", argv[1], error.c_str());
        return kExitFailed;
    }
    // Blocks needed, rounding up: 16000 samples give 67 blocks of 240, and the resize below adds
    // 80 samples of silence to fill the last one.
    const size_t frames = (pcm.size() + truespeech::kFrameSamples - 1) / truespeech::kFrameSamples;
    // A WAV file's sizes are 32-bit.
    if (frames * truespeech::kBlockBytes > 0xFFFF0000u) {
        std::fprintf(stderr, "vantrel-tsenc: %s: too long for a WAV file\n", argv[1]);
        return kExitFailed;
    }
    pcm.resize(frames * truespeech::kFrameSamples, 0);

    // One encoder codes every block in order, so whatever it carries from one call to the next
    // follows the sound.
    truespeech::Encoder encoder;
    std::vector<uint8_t> blocks;
    blocks.reserve(frames * truespeech::kBlockBytes);
    for (size_t f = 0; f < frames; ++f) {
        const auto block = encoder.encode(std::span<const int16_t, truespeech::kFrameSamples>(
            pcm.data() + f * truespeech::kFrameSamples, truespeech::kFrameSamples));
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    // The sample count handed over is the padded one, a whole number of blocks.
    const auto file = truespeech::trueSpeechWav(blocks, uint32_t(pcm.size()));

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "vantrel-tsenc: %s: %s\n", argv[2], std::strerror(errno));
        return kExitFailed;
    }
    // fclose runs even after a short write, and either failure gives exit status 1.
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "vantrel-tsenc: %s: cannot write\n", argv[2]);
        return kExitFailed;
    }
    return kExitOk;
}
