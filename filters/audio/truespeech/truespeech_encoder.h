#pragma once
// The TrueSpeech encoder: 240 samples of 8000 Hz mono speech in, one 32-byte
// block out. Linear prediction of order 8 gives the filter; long-term
// prediction from the decoder's own excitation history and seven pulses per
// subframe are chosen by synthesis through the complete decoder, compared
// with the input through a perceptual weighting filter. The local decoder
// decodes every block exactly as a receiver will, so the state the next
// block is chosen against is the receiver's.

#include <array>
#include <cstdint>
#include <span>

#include "filters/audio/truespeech/truespeech_decoder.h"
#include "filters/audio/truespeech/truespeech_frame.h"

namespace vtl::truespeech {

enum class LongTermPrediction { On, Off };

struct EncoderOptions {
    // Off sends no pitch prediction at all (for comparison).
    LongTermPrediction longTermPrediction = LongTermPrediction::On;
};

class Encoder {
  public:
    explicit Encoder(EncoderOptions options = {}) : options_(options) {}

    Frame encodeFrame(std::span<const int16_t, kFrameSamples> pcm);
    Block encode(std::span<const int16_t, kFrameSamples> pcm) { return pack(encodeFrame(pcm)); }

    // The samples a decoder makes of the last block.
    const std::array<int16_t, kFrameSamples>& decoded() const { return state_.decoded; }

    // Everything one subframe changes, so trial encodings can be undone by
    // copying.
    struct State {
        Decoder decoder;
        // The weighting filter's memories of the coding error and of the
        // weighted error.
        std::array<double, kFilterOrder> errorMemory{};
        std::array<double, kFilterOrder> weightedMemory{};
        std::array<int16_t, kFrameSamples> decoded{};
    };

  private:
    // Encodes subframes first..first+1 into `frame`; returns their weighted
    // error energy.
    double encodeHalf(Frame& frame, size_t half, std::span<const int16_t, kFrameSamples> pcm,
                      State& state);

    EncoderOptions options_;
    State state_;
    // Weighting filter of the current frame: numerator and denominator
    // coefficients 1..8.
    std::array<double, kFilterOrder> weightZeros_{};
    std::array<double, kFilterOrder> weightPoles_{};
};

}  // namespace vtl::truespeech
