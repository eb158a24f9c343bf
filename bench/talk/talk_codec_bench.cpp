// Codes 20 s of speech-like sound (a vowel whose pitch glides, with noisy
// consonant bursts and pauses) with the TrueSpeech encoder and decodes the
// same blocks with libavcodec, taking turns for several rounds. Prints the
// processor time of each per second of sound (the share of one core a talk
// stream costs; target for the encoder ≤ 0.05) and the encoder ÷ decoder
// ratio, and the segmental SNR of what libavcodec decoded.
//
// Usage: bench_talk_codec [rounds]   (default 5)

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "filters/audio/truespeech/truespeech_encoder.h"
#include "platform/media/av_ptr.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

using namespace vtl::truespeech;

// 20 s at 8000 samples per second is 160 000 samples.
constexpr double kSeconds = 20;

// This is thread CPU time, so sleeps and other threads are excluded. libavcodec's decoding, which
// runs on this thread, is included.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<int16_t> speechLike() {
    // The length is rounded down to whole frames so that encodeAll only ever passes complete
    // frames.
    const size_t n = size_t(kSeconds * 8000) / kFrameSamples * kFrameSamples;
    std::vector<double> x(n);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.3);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / 8000;
        // The pitch glides between 70 and 150 Hz, with a cycle of about 1.43 s.
        const double pitchHz = 110 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += pitchHz / 8000;
        // Each second is voiced for 0.6 s, noise for 0.15 s, then left at zero for 0.25 s.
        const double segment = std::fmod(t, 1.0);
        if (segment < 0.6) {
            // phase counts cycles. The fractional part is below the step only on the sample where
            // phase crossed an integer, giving one pulse per pitch period. At 110 Hz the step is
            // 0.01375, so a pulse comes about every 73 samples.
            x[i] = phase - std::floor(phase) < pitchHz / 8000 ? 1.0 : 0.0;  // voiced
        } else if (segment < 0.75) {
            x[i] = noise(rng);  // a consonant
        }                       // then a pause
    }
    // These are three two-pole resonators in series, given as centre frequency and bandwidth in
    // Hz. Each pass filters x in place, so each one feeds the next. For 700/90, r =
    // exp(−π·90/8000) ≈ 0.965.
    const double formants[][2] = {{700, 90}, {1200, 110}, {2500, 170}};
    for (const auto& f : formants) {
        const double r = std::exp(-std::numbers::pi * f[1] / 8000);
        const double a1 = 2 * r * std::cos(2 * std::numbers::pi * f[0] / 8000), a2 = -r * r;
        double y1 = 0, y2 = 0;
        for (auto& v : x) {
            const double y = (1 - r) * v + a1 * y1 + a2 * y2;
            y2 = y1, y1 = y, v = y;
        }
    }
    // The tiny starting peak avoids dividing by zero if every sample were zero.
    double peak = 1e-9;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i)
        pcm[i] = int16_t(std::lround(x[i] / peak * 12000));
    return pcm;
}

std::vector<uint8_t> encodeAll(const std::vector<int16_t>& pcm) {
    Encoder encoder;
    std::vector<uint8_t> out;
    // The reserve matches the output exactly: one Block of kBlockBytes per whole frame.
    out.reserve(pcm.size() / kFrameSamples * kBlockBytes);
    for (size_t at = 0; at < pcm.size(); at += kFrameSamples) {
        const Block b =
            encoder.encode(std::span<const int16_t, kFrameSamples>(pcm.data() + at, kFrameSamples));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<int16_t> libavDecodeAll(const std::vector<uint8_t>& blocks) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_TRUESPEECH);
    vtl::media::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = 8000;
    ctx->block_align = 32;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // The context is allocated before the decoder lookup is checked. A missing decoder, or one
    // that fails to open, ends the process.
    if (!codec || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        std::fprintf(stderr, "no TrueSpeech decoder in libavcodec\n");
        std::exit(1);
    }
    auto packet = vtl::media::makePacket();
    auto frame = vtl::media::makeFrame();
    std::vector<int16_t> samples;
    samples.reserve(blocks.size() / kBlockBytes * kFrameSamples);
    // Only whole blocks are sent, one per packet, and every frame is drained after each packet.
    for (size_t at = 0; at + kBlockBytes <= blocks.size(); at += kBlockBytes) {
        av_new_packet(packet.get(), int(kBlockBytes));
        std::copy_n(blocks.data() + at, kBlockBytes, packet->data);
        avcodec_send_packet(ctx.get(), packet.get());
        av_packet_unref(packet.get());
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            // Plane 0 is read as nb_samples 16-bit values of the mono layout set above.
            const auto* data = reinterpret_cast<const int16_t*>(frame->data[0]);
            samples.insert(samples.end(), data, data + frame->nb_samples);
            av_frame_unref(frame.get());
        }
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    // The round count is at least 1. A non-numeric argument makes atoi return 0, which becomes 1.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto pcm = speechLike();
    const double audioSeconds = double(pcm.size()) / 8000;
    std::vector<double> encodeTimes, decodeTimes;
    std::vector<int16_t> decoded;
    for (int r = 0; r < rounds; ++r) {
        double t0 = cpuSeconds();
        const auto blocks = encodeAll(pcm);
        encodeTimes.push_back(cpuSeconds() - t0);
        t0 = cpuSeconds();
        // decoded keeps the last round's output, and the quality check below uses it.
        decoded = libavDecodeAll(blocks);
        decodeTimes.push_back(cpuSeconds() - t0);
        // Equal lengths guarantee that decoded[n] exists for every n the quality loop reads.
        if (decoded.size() != pcm.size()) {
            std::fprintf(stderr, "libavcodec decoded a different number of samples\n");
            return 1;
        }
    }
    std::sort(encodeTimes.begin(), encodeTimes.end());
    std::sort(decodeTimes.begin(), decodeTimes.end());
    // With 5 rounds the median is index 2 of the sorted times.
    const double encode = encodeTimes[encodeTimes.size() / 2];
    const double decode = decodeTimes[decodeTimes.size() / 2];
    std::printf("sound: %.1f s, %d rounds, medians of processor time\n", audioSeconds, rounds);
    // CPU seconds per second of sound. For example, 0.5 s for 20 s gives 0.025 of a core.
    std::printf("encoder: %.4f of a core per talk stream (target <= 0.05)\n",
                encode / audioSeconds);
    std::printf("libavcodec decoder: %.4f of a core\n", decode / audioSeconds);
    std::printf("encoder / decoder: %.1f\n", encode / decode);
    // Quality of the same run, over the 20 ms segments that are not pauses.
    double total = 0;
    int segments = 0;
    // 160 samples are 20 ms at 8000 Hz.
    for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        double signal = 0, noise = 0;
        for (size_t n = at; n < at + 160; ++n) {
            signal += double(pcm[n]) * pcm[n];
            noise += double(pcm[n] - decoded[n]) * (pcm[n] - decoded[n]);
        }
        // Segments whose RMS is below 100, meaning energy below 1.6 × 10⁶, are skipped, and that
        // includes the all-zero pauses.
        if (signal < 160.0 * 100 * 100) continue;
        // Each segment's SNR is clamped to between −10 and 35 dB, so one near-perfect or wrecked
        // segment cannot outweigh the rest. The 1e-9 floor keeps a noise-free segment finite.
        total += std::clamp(10 * std::log10(signal / std::max(noise, 1e-9)), -10.0, 35.0);
        ++segments;
    }
    // If no segment qualifies, it prints 0 rather than dividing by zero.
    std::printf("segmental SNR of the decoded sound: %.2f dB\n", segments ? total / segments : 0.0);
    return 0;
}
