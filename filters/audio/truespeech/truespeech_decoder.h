#pragma once
// The TrueSpeech decoder, sample for sample the arithmetic of the decoder our
// blocks are judged by. The encoder runs one as its local decoder, so its
// idea of the excitation history and filter memories never drifts from what
// a receiver holds; the pieces of one subframe are public for that reason.
// A Decoder is a plain value: copying it snapshots the whole state.

#include <array>
#include <cstdint>
#include <span>

#include "filters/audio/truespeech/truespeech_frame.h"

namespace vtl::truespeech {

using SubframeSamples = std::span<int16_t, kSubframeSamples>;
using ConstSubframeSamples = std::span<const int16_t, kSubframeSamples>;

class Decoder {
  public:
    void decode(std::span<const uint8_t, kBlockBytes> block, std::span<int16_t, kFrameSamples> out);
    void decode(const Frame& frame, std::span<int16_t, kFrameSamples> out);

    // One frame step by step: beginFrame, then per subframe predict,
    // pulses, excite and synthesize, then endFrame.
    void beginFrame(const Frame& frame);
    // The long-term prediction of subframe `index` from the excitation
    // history (zeros for kNoPitch).
    void predict(const Frame& frame, size_t index, SubframeSamples prediction) const;
    static void pulses(const Subframe& subframe, SubframeSamples out);
    // Adds the prediction to the pulses in `excitation` and appends the
    // result to the history.
    void excite(ConstSubframeSamples prediction, SubframeSamples excitation);
    // Excitation in, speech out, through the subframe's filters.
    void synthesize(size_t index, SubframeSamples samples);
    void endFrame();

    // The direct-form filter of a subframe of the current frame (Q12, the
    // sign that adds past outputs) and the first reflection coefficient
    // (Q15), which sets the output tilt.
    const std::array<int16_t, kFilterOrder>& subframeFilter(size_t index) const {
        return filters_[index];
    }
    int16_t firstReflection() const { return firstReflection_; }
    const std::array<int32_t, 146>& history() const { return history_; }

    static constexpr size_t kHistory = 146;

  private:
    std::array<int32_t, kHistory> history_{};
    std::array<int16_t, kFilterOrder> previousFilter_{};
    std::array<int16_t, kFilterOrder> frameFilter_{};
    std::array<std::array<int16_t, kFilterOrder>, kSubframes> filters_{};
    int16_t firstReflection_ = 0;
    std::array<int16_t, kFilterOrder> synthesisMemory_{};
    std::array<int16_t, kFilterOrder> zeroMemory_{};
    std::array<int16_t, kFilterOrder> poleMemory_{};
};

}  // namespace vtl::truespeech
