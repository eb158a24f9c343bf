#include "filters/audio/truespeech/truespeech_decoder.h"

#include <algorithm>
#include <cstring>

#include "filters/audio/truespeech/truespeech_tables.h"

namespace vtl::truespeech {
namespace {

// The reference arithmetic is 32-bit and wraps, and stores into 16 bits
// without saturating; these make that explicit so every stream, however
// wild, decodes identically.
int32_t wrap32(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}
int16_t wrap16(int64_t v) {
    return int16_t(uint16_t(uint64_t(v)));
}
int16_t clampOutput(int32_t v) {
    return int16_t(std::clamp(v, -0x7FFE, 0x7FFE));
}

void shiftIn(std::array<int16_t, kFilterOrder>& memory, int16_t value) {
    std::memmove(memory.data() + 1, memory.data(), (kFilterOrder - 1) * sizeof(int16_t));
    memory[0] = value;
}

}  // namespace

void Decoder::beginFrame(const Frame& frame) {
    std::array<int16_t, kFilterOrder> k{};
    for (size_t i = 0; i < kFilterOrder; ++i)
        k[i] = kReflectionCodebooks[i][frame.reflection[i] % kReflectionCodebooks[i].size()];

    // Step-up recursion from reflection coefficients to the direct form
    // (Q15 in, Q12 out), then bandwidth expansion.
    auto& c = frameFilter_;
    for (size_t i = 0; i < kFilterOrder; ++i) {
        const std::array<int16_t, kFilterOrder> before = c;
        for (size_t j = 0; j < i; ++j)
            c[j] = wrap16(c[j] + ((before[i - j - 1] * k[i] + 0x4000) >> 15));
        c[i] = int16_t((8 - k[i]) >> 3);
    }
    for (size_t i = 0; i < kFilterOrder; ++i)
        c[i] = wrap16((c[i] * kBandwidthExpansion[i]) >> 15);
    firstReflection_ = k[0];

    for (size_t i = 0; i < kFilterOrder; ++i) {
        if (frame.interpolate) {
            filters_[0][i] = wrap16((c[i] * 21846 + previousFilter_[i] * 10923 + 16384) >> 15);
            filters_[1][i] = wrap16((c[i] * 10923 + previousFilter_[i] * 21846 + 16384) >> 15);
        } else {
            filters_[0][i] = previousFilter_[i];
            filters_[1][i] = previousFilter_[i];
        }
        filters_[2][i] = c[i];
        filters_[3][i] = c[i];
    }
}

void Decoder::predict(const Frame& frame, size_t index, SubframeSamples prediction) const {
    const uint8_t code = frame.subframes[index].pitchCode & 0x7F;
    if (code == kNoPitch) {
        std::fill(prediction.begin(), prediction.end(), int16_t(0));
        return;
    }
    // Lags shorter than the subframe read back predictions made earlier in
    // the same subframe, so the source runs on past the history.
    std::array<int16_t, kHistory + kSubframeSamples> source;
    for (size_t i = 0; i < kHistory; ++i)
        source[i] = wrap16(history_[i]);
    const int lag = std::clamp(code / 25 + frame.pitchOffset[index / 2] + 18, 0, 145);
    const auto& taps = kPitchFilters[code % 25];
    const size_t start = size_t(145 - lag);
    for (size_t i = 0; i < kSubframeSamples; ++i) {
        const int32_t v =
            (source[start + i] * taps[0] + source[start + i + 1] * taps[1] + 0x2000) >> 14;
        prediction[i] = wrap16(v);
        source[kHistory + i] = wrap16(v);
    }
}

void Decoder::pulses(const Subframe& subframe, SubframeSamples out) {
    std::fill(out.begin(), out.end(), int16_t(0));
    // A code no encoder makes places fewer pulses; the amplitudes are still
    // taken in order, as the reference does.
    size_t next = 0;
    auto placeHalf = [&](uint32_t code, size_t count, size_t lowest) {
        size_t row = 4 - count;
        for (size_t i = 0; i < 30 && count > 0; ++i) {
            const auto skip = uint32_t(kPulseCombinations[row][i]);
            if (code >= skip) {
                code -= skip;
            } else {
                out[lowest + i] =
                    int16_t(pulseAmplitude(subframe.gainRow, subframe.amplitudes[next++]));
                ++row;
                --count;
            }
        }
    };
    placeHalf((subframe.pulsePositions >> 15) & 0xFFF, kPulsesFirstHalf, 0);
    placeHalf(subframe.pulsePositions & 0x7FFF, kPulses - kPulsesFirstHalf, 30);
}

void Decoder::excite(ConstSubframeSamples prediction, SubframeSamples excitation) {
    std::memmove(history_.data(), history_.data() + kSubframeSamples,
                 (kHistory - kSubframeSamples) * sizeof(int32_t));
    // The history keeps only 7/8 of the prediction, so a repeated pitch
    // pulse dies away unless the pulses renew it.
    for (size_t i = 0; i < kSubframeSamples; ++i) {
        history_[kHistory - kSubframeSamples + i] =
            excitation[i] + prediction[i] - (prediction[i] >> 3);
        excitation[i] = wrap16(excitation[i] + prediction[i]);
    }
}

void Decoder::synthesize(size_t index, SubframeSamples samples) {
    const auto& filter = filters_[index];

    // Synthesis filter.
    for (auto& sample : samples) {
        int64_t sum = 0;
        for (size_t k = 0; k < kFilterOrder; ++k)
            sum += int64_t(synthesisMemory_[k]) * filter[k];
        sample = clampOutput(sample + (wrap32(sum + 0x800) >> 12));
        shiftIn(synthesisMemory_, sample);
    }

    // Output filter: zeros and poles of the weakened synthesis filter and a
    // tilt that follows the first reflection coefficient.
    std::array<int32_t, kFilterOrder> zeros{}, poles{};
    for (size_t k = 0; k < kFilterOrder; ++k) {
        zeros[k] = (kPostZeroWeights[k] * filter[k]) >> 15;
        poles[k] = (kPostPoleWeights[k] * filter[k]) >> 15;
    }
    for (auto& sample : samples) {
        int64_t sum = 0;
        for (size_t k = 0; k < kFilterOrder; ++k)
            sum += int64_t(zeroMemory_[k]) * zeros[k];
        shiftIn(zeroMemory_, sample);
        sample = wrap16(sample + (wrap32(-sum) >> 12));
    }
    const int32_t tilt = firstReflection_ - (firstReflection_ >> 2);
    for (auto& sample : samples) {
        int64_t sum = int64_t(sample) * 4096;
        for (size_t k = 0; k < kFilterOrder; ++k)
            sum += int64_t(poleMemory_[k]) * poles[k];
        shiftIn(poleMemory_, clampOutput(wrap32(sum + 0x800) >> 12));
        int32_t total = wrap32(((poleMemory_[1] * tilt) >> 4) + wrap32(sum));
        total = wrap32(int64_t(total) - (total >> 3));
        sample = clampOutput(wrap32(int64_t(total) + 0x800) >> 12);
    }
}

void Decoder::endFrame() {
    previousFilter_ = frameFilter_;
}

void Decoder::decode(const Frame& frame, std::span<int16_t, kFrameSamples> out) {
    beginFrame(frame);
    for (size_t s = 0; s < kSubframes; ++s) {
        std::array<int16_t, kSubframeSamples> prediction;
        SubframeSamples samples(out.data() + s * kSubframeSamples, kSubframeSamples);
        predict(frame, s, prediction);
        pulses(frame.subframes[s], samples);
        excite(prediction, samples);
        synthesize(s, samples);
    }
    endFrame();
}

void Decoder::decode(std::span<const uint8_t, kBlockBytes> block,
                     std::span<int16_t, kFrameSamples> out) {
    decode(unpack(block), out);
}

}  // namespace vtl::truespeech
