/*
 * Encodes test signals frame by frame and judges the result with libavcodec's decoder. The tests
 * check that the encoder's own local decode matches libavcodec exactly, that a tone keeps its
 * frequency and level, that long-term prediction improves a synthetic vowel, and that silence
 * stays silent. The signals are made here: a sine tone, a pulse train through three resonators,
 * zeros and a full-scale square wave. The measures printed and checked are RMS level, segmental
 * SNR and a refined spectral peak.
 */
#include "filters/audio/truespeech/truespeech_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "filters/audio/truespeech/tests/libav_truespeech.h"

namespace vtl::truespeech {
namespace {

constexpr double kRate = 8000.0;

// Signals are whole frames long, so every input sample is coded.
size_t frames(double seconds) {
    // Rounds down to whole frames. For example, 1.0 s is 8000 samples, which becomes 33 frames of
    // 240, or 7920 samples.
    return size_t(seconds * kRate) / kFrameSamples * kFrameSamples;
}

std::vector<int16_t> tone(double hz, double amplitude, double seconds) {
    std::vector<int16_t> out(frames(seconds));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = int16_t(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(n) / kRate)));
    return out;
}

// A 120 Hz glottal pulse train through three formant resonators (an "ah").
std::vector<int16_t> vowel(double seconds) {
    std::vector<double> x(frames(seconds));
    const double period = kRate / 120.0;
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = std::fmod(double(n), period) < 1.0 ? 1.0 : 0.0;
    const double formants[][2] = {{730, 90}, {1090, 110}, {2440, 170}};
    for (const auto& f : formants) {
        // Each resonator is a two-pole filter. The pole radius r comes from the bandwidth f[1],
        // and the angle comes from the centre frequency f[0]. The three filters run one after
        // another over x, in place.
        const double r = std::exp(-std::numbers::pi * f[1] / kRate);
        const double a1 = 2 * r * std::cos(2 * std::numbers::pi * f[0] / kRate), a2 = -r * r;
        double y1 = 0, y2 = 0;
        for (auto& v : x) {
            const double y = (1 - r) * v + a1 * y1 + a2 * y2;
            y2 = y1, y1 = y, v = y;
        }
    }
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    std::vector<int16_t> out(x.size());
    for (size_t n = 0; n < x.size(); ++n)
        out[n] = int16_t(std::lround(x[n] / peak * 12000.0));
    return out;
}

// When local is given, it collects the encoder's own decode of each block right after that block
// is encoded.
std::vector<uint8_t> encodeAll(const std::vector<int16_t>& pcm, EncoderOptions options = {},
                               std::vector<int16_t>* local = nullptr) {
    Encoder encoder(options);
    std::vector<uint8_t> stream;
    for (size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples) {
        const Block b =
            encoder.encode(std::span<const int16_t, kFrameSamples>(pcm.data() + at, kFrameSamples));
        stream.insert(stream.end(), b.begin(), b.end());
        if (local) local->insert(local->end(), encoder.decoded().begin(), encoder.decoded().end());
    }
    return stream;
}

double rms(std::span<const int16_t> x) {
    double s = 0;
    for (int16_t v : x)
        s += double(v) * v;
    return std::sqrt(s / double(x.size()));
}

// Segmental SNR over 20 ms segments, each clamped to [-10, 35] dB as usual.
double segmentalSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& out, size_t skip) {
    double total = 0;
    int segments = 0;
    // Segments are 160 samples (20 ms), starting after skip. Noise is floored at 1e-9 so that an
    // exact match does not take the log of zero.
    for (size_t at = skip; at + 160 <= std::min(ref.size(), out.size()); at += 160) {
        double signal = 0, noise = 0;
        for (size_t n = at; n < at + 160; ++n) {
            signal += double(ref[n]) * ref[n];
            noise += double(ref[n] - out[n]) * (ref[n] - out[n]);
        }
        total += std::clamp(10 * std::log10(signal / std::max(noise, 1e-9)), -10.0, 35.0);
        ++segments;
    }
    return total / segments;
}

// Frequency of the strongest spectral line, refined between DFT bins.
double peakHz(std::span<const int16_t> x) {
    const size_t n = x.size();
    auto power = [&](double hz) {
        std::complex<double> s = 0;
        for (size_t i = 0; i < n; ++i)
            s += double(x[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / kRate);
        return std::norm(s);
    };
    double best = 0, bestPower = -1;
    for (double hz = 50; hz < 3900; hz += 5)
        if (double p = power(hz); p > bestPower) bestPower = p, best = hz;
    for (double step = 2.5; step > 0.01; step /= 2) {
        const double lo = power(best - step), hi = power(best + step);
        if (lo > bestPower)
            bestPower = lo, best -= step;
        else if (hi > bestPower)
            bestPower = hi, best += step;
    }
    return best;
}

TEST(TrueSpeechEncoder, LocalDecoderMatchesLibavcodecOnOwnOutput) {
    // Speech-like sound, a tone, silence and a full-scale square wave that
    // drives the decoder into clipping.
    auto speechLike = vowel(2.0);
    const auto t = tone(440, 6000, 1.0);
    speechLike.insert(speechLike.end(), t.begin(), t.end());
    speechLike.insert(speechLike.end(), frames(0.5), 0);
    // Alternates full-scale values every 20 samples, which gives a 200 Hz square wave.
    for (size_t n = 0; n < frames(1.0); ++n)
        speechLike.push_back((n / 20) % 2 ? 32767 : -32768);
    std::vector<int16_t> local;
    const auto stream = encodeAll(speechLike, {}, &local);
    // Exact equality: the encoder's local decoder must track libavcodec bit for bit, clipping
    // included.
    EXPECT_EQ(testing::libavDecode(stream), local);
}

TEST(TrueSpeechEncoder, ToneKeepsItsPitchAndLevel) {
    const auto in = tone(440, 8000, 2.0);
    const auto out = testing::libavDecode(encodeAll(in));
    ASSERT_EQ(out.size(), in.size());
    // Two frames, 480 samples, are left out of both signals before measuring.
    const size_t skip = 2 * kFrameSamples;  // the filter settles
    const std::span<const int16_t> inPart(in.data() + skip, in.size() - skip),
        outPart(out.data() + skip, out.size() - skip);
    const double hz = peakHz(outPart);
    const double levelDb = 20 * std::log10(rms(outPart) / rms(inPart));
    std::printf("tone: peak %.3f Hz, level %+.3f dB\n", hz, levelDb);
    // The pitch must be within 1% of 440 Hz and the level within 3 dB of the input.
    EXPECT_NEAR(hz, 440.0, 4.4);
    EXPECT_LT(std::abs(levelDb), 3.0);
}

TEST(TrueSpeechEncoder, VowelNeedsLongTermPrediction) {
    const auto in = vowel(3.0);
    const auto with = testing::libavDecode(encodeAll(in));
    const auto without = testing::libavDecode(encodeAll(in, {LongTermPrediction::Off}));
    const double snrWith = segmentalSnr(in, with, 2 * kFrameSamples);
    const double snrWithout = segmentalSnr(in, without, 2 * kFrameSamples);
    std::printf("vowel: segmental SNR %.2f dB, without long-term prediction %.2f dB\n", snrWith,
                snrWithout);
    EXPECT_GE(snrWith, 5.0);
    // Turning long-term prediction off must cost at least 2 dB of segmental SNR on the 120 Hz
    // vowel.
    EXPECT_GE(snrWith - snrWithout, 2.0);
}

TEST(TrueSpeechEncoder, SilenceStaysSilent) {
    const std::vector<int16_t> in(frames(1.0), 0);
    const auto out = testing::libavDecode(encodeAll(in));
    ASSERT_EQ(out.size(), in.size());
    int peak = 0;
    for (int16_t v : out)
        peak = std::max(peak, std::abs(int(v)));
    // The peak is floored at 1 so that all-zero output gives a finite figure; below -60 dBFS means
    // a peak under about 33.
    const double dbfs = 20 * std::log10(std::max(peak, 1) / 32768.0);
    std::printf("silence: peak %d (%.1f dBFS)\n", peak, dbfs);
    EXPECT_LT(dbfs, -60.0);
}

}  // namespace
}  // namespace vtl::truespeech
