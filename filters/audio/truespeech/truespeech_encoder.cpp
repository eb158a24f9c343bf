#include "filters/audio/truespeech/truespeech_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "filters/audio/truespeech/truespeech_tables.h"

namespace vtl::truespeech {
namespace {

constexpr size_t N = kSubframeSamples;
constexpr size_t P = kFilterOrder;
using Vec = std::array<double, N>;

// Perceptual weighting A(z/0.9) / A(z/0.6): the error may be louder where the
// speech itself is loud (under the formants).
constexpr double kWeightZeroFactor = 0.9;
constexpr double kWeightPoleFactor = 0.6;
// Gaussian lag window of 60 Hz at 8000 Hz, and a white-noise floor.
constexpr double kLagWindowHz = 60.0;
constexpr double kNoiseFloor = 1.0001;
// The shortest and longest lags the decoder can use.
constexpr int kMinLag = 18;
constexpr int kMaxLag = 145;
// Long-term prediction candidates that go on to the full pulse search.
constexpr size_t kPitchCandidates = 3;

// The analysis window leans on the second half of the frame, whose filter
// the decoder uses unchanged; the first half mostly hears the blend.
const std::array<double, kFrameSamples>& analysisWindow() {
    static const auto window = [] {
        std::array<double, kFrameSamples> w{};
        constexpr size_t peak = 170;
        for (size_t n = 0; n < kFrameSamples; ++n) {
            if (n <= peak)
                w[n] = 0.54 - 0.46 * std::cos(std::numbers::pi * double(n) / double(peak));
            else
                w[n] = std::cos(std::numbers::pi / 2 * double(n - peak) /
                                double(kFrameSamples - 1 - peak));
        }
        return w;
    }();
    return window;
}

// Reflection coefficients (Levinson-Durbin) and the direct form, A(z) =
// 1 + a1 z^-1 + ... + a8 z^-8, of the windowed frame.
struct Lpc {
    std::array<double, P> reflection{};
    std::array<double, P> direct{};
};

Lpc analyse(std::span<const int16_t, kFrameSamples> pcm) {
    std::array<double, kFrameSamples> x;
    const auto& w = analysisWindow();
    for (size_t n = 0; n < kFrameSamples; ++n)
        x[n] = pcm[n] * w[n];
    std::array<double, P + 1> r{};
    for (size_t k = 0; k <= P; ++k) {
        double sum = 0;
        for (size_t n = k; n < kFrameSamples; ++n)
            sum += x[n] * x[n - k];
        const double f = 2 * std::numbers::pi * kLagWindowHz * double(k) / 8000.0;
        r[k] = sum * std::exp(-0.5 * f * f);
    }
    r[0] *= kNoiseFloor;
    Lpc lpc;
    if (r[0] < 1.0)  // silence: a flat filter
        return lpc;
    std::array<double, P> a{};
    double error = r[0];
    for (size_t i = 0; i < P; ++i) {
        double acc = r[i + 1];
        for (size_t j = 0; j < i; ++j)
            acc += a[j] * r[i - j];
        const double k = std::clamp(-acc / error, -0.999, 0.999);
        const auto before = a;
        for (size_t j = 0; j < i; ++j)
            a[j] = before[j] + k * before[i - j - 1];
        a[i] = k;
        lpc.reflection[i] = k;
        error *= 1 - k * k;
    }
    lpc.direct = a;
    return lpc;
}

std::array<uint8_t, P> quantise(const std::array<double, P>& reflection) {
    std::array<uint8_t, P> indices{};
    for (size_t i = 0; i < P; ++i) {
        const auto book = kReflectionCodebooks[i];
        const double target = reflection[i] * 32768.0;
        double best = std::numeric_limits<double>::max();
        for (size_t j = 0; j < book.size(); ++j) {
            const double d = std::abs(book[j] - target);
            if (d < best) best = d, indices[i] = uint8_t(j);
        }
    }
    return indices;
}

// y = h * u over one subframe (h is causal).
void convolve(const Vec& h, const double* u, Vec& y) {
    for (size_t n = 0; n < N; ++n) {
        double sum = 0;
        for (size_t m = 0; m <= n; ++m)
            sum += h[n - m] * u[m];
        y[n] = sum;
    }
}

double dot(const Vec& a, const Vec& b) {
    double s = 0;
    for (size_t n = 0; n < N; ++n)
        s += a[n] * b[n];
    return s;
}

// Runs the weighting filter over `in` from the given memories, leaving the
// memories at the end of the subframe.
void weight(const std::array<double, P>& zeros, const std::array<double, P>& poles,
            const double* in, double* out, std::array<double, P>& inMemory,
            std::array<double, P>& outMemory) {
    for (size_t n = 0; n < N; ++n) {
        double v = in[n];
        for (size_t k = 0; k < P; ++k)
            v += zeros[k] * inMemory[k] - poles[k] * outMemory[k];
        std::copy_backward(inMemory.begin(), inMemory.end() - 1, inMemory.end());
        std::copy_backward(outMemory.begin(), outMemory.end() - 1, outMemory.end());
        inMemory[0] = in[n];
        outMemory[0] = v;
        out[n] = v;
    }
}

// Impulse response of the decoder's filters for a subframe followed by the
// weighting filter, computed in floating point from the decoder's own
// coefficients.
Vec impulseResponse(const Decoder& decoder, size_t index, const std::array<double, P>& weightZeros,
                    const std::array<double, P>& weightPoles) {
    const auto& c = decoder.subframeFilter(index);
    std::array<double, P> synthesis{}, zeros{}, poles{};
    for (size_t k = 0; k < P; ++k) {
        synthesis[k] = c[k] / 4096.0;
        zeros[k] = ((kPostZeroWeights[k] * c[k]) >> 15) / 4096.0;
        poles[k] = ((kPostPoleWeights[k] * c[k]) >> 15) / 4096.0;
    }
    const int fr = decoder.firstReflection();
    const double tilt = (fr - (fr >> 2)) / 65536.0;
    std::array<double, P> ySyn{}, yZero{}, yPole{};
    double previousPole = 0;
    Vec out{};
    for (size_t n = 0; n < N; ++n) {
        double y = n == 0 ? 1.0 : 0.0;
        for (size_t k = 0; k < P; ++k)
            y += synthesis[k] * ySyn[k];
        std::copy_backward(ySyn.begin(), ySyn.end() - 1, ySyn.end());
        ySyn[0] = y;
        double z = y;
        for (size_t k = 0; k < P; ++k)
            z -= zeros[k] * yZero[k];
        std::copy_backward(yZero.begin(), yZero.end() - 1, yZero.end());
        yZero[0] = y;
        double w = z;
        for (size_t k = 0; k < P; ++k)
            w += poles[k] * yPole[k];
        std::copy_backward(yPole.begin(), yPole.end() - 1, yPole.end());
        yPole[0] = w;
        out[n] = 0.875 * (w + tilt * previousPole);
        previousPole = w;
    }
    Vec h{};
    std::array<double, P> inMemory{}, outMemory{};
    weight(weightZeros, weightPoles, out.data(), h.data(), inMemory, outMemory);
    return h;
}

// Correlations of the impulse response for the pulse search: phi[i][j] is
// the energy shared by pulses at i and j, truncated at the subframe's end.
using Matrix = std::array<std::array<double, N>, N>;

void correlations(const Vec& h, Matrix& phi) {
    for (size_t d = 0; d < N; ++d) {
        double sum = 0;
        // Walking the start position backwards adds one product at a time.
        for (size_t i = N - d; i-- > 0;) {
            sum += h[N - 1 - i - d] * h[N - 1 - i];
            phi[i][i + d] = phi[i + d][i] = sum;
        }
    }
}

struct PulseChoice {
    double error = std::numeric_limits<double>::max();
    uint8_t gainRow = 0;
    std::array<uint8_t, N> column{};  // per position, when placed
    std::array<bool, N> placed{};
};

// Seven pulses of one gain row, placed one at a time where they lower the
// error most, then each moved once more with the others fixed.
void searchRow(uint8_t row, const Vec& d, const Matrix& phi, double targetEnergy,
               PulseChoice& best) {
    const double a = kPulseAmplitudes[row][0];
    Vec r = d;  // the backward target left after the pulses placed so far
    std::array<bool, N> placed{};
    std::array<double, N> amplitude{};
    std::array<size_t, kPulses> at{};
    double error = targetEnergy;

    auto bestAt = [&](size_t from, size_t to, double& gain) -> size_t {
        size_t where = from;
        gain = std::numeric_limits<double>::max();
        for (size_t p = from; p < to; ++p) {
            if (placed[p]) continue;
            // The best of {±a, ±3a} is the one nearest the unquantised
            // optimum r/phi.
            const double optimum = std::abs(r[p]) / phi[p][p];
            const double magnitude = optimum < 2 * a ? a : 3 * a;
            const double v = std::copysign(magnitude, r[p]);
            const double change = v * v * phi[p][p] - 2 * v * r[p];
            if (change < gain) gain = change, where = p, amplitude[p] = v;
        }
        return where;
    };
    auto place = [&](size_t p, double change) {
        placed[p] = true;
        error += change;
        for (size_t q = 0; q < N; ++q)
            r[q] -= amplitude[p] * phi[q][p];
    };
    auto lift = [&](size_t p) {
        placed[p] = false;
        for (size_t q = 0; q < N; ++q)
            r[q] += amplitude[p] * phi[q][p];
        error -= amplitude[p] * amplitude[p] * phi[p][p] - 2 * amplitude[p] * r[p];
    };

    size_t firstLeft = kPulsesFirstHalf, secondLeft = kPulses - kPulsesFirstHalf;
    for (size_t k = 0; k < kPulses; ++k) {
        double g1 = 0, g2 = 0;
        size_t p1 = firstLeft ? bestAt(0, 30, g1) : 0;
        const double keep = amplitude[p1];
        size_t p2 = secondLeft ? bestAt(30, N, g2) : 0;
        amplitude[p1] = keep;
        if (firstLeft && (!secondLeft || g1 <= g2)) {
            place(p1, g1);
            at[k] = p1;
            --firstLeft;
        } else {
            place(p2, g2);
            at[k] = p2;
            --secondLeft;
        }
    }
    for (size_t k = 0; k < kPulses; ++k) {
        lift(at[k]);
        double gain = 0;
        const size_t from = at[k] < 30 ? 0 : 30;
        const size_t p = bestAt(from, from + 30, gain);
        place(p, gain);
        at[k] = p;
    }

    if (error < best.error) {
        best.error = error;
        best.gainRow = row;
        best.placed = placed;
        for (size_t p = 0; p < N; ++p)
            if (placed[p]) {
                const double m = std::abs(amplitude[p]);
                best.column[p] = uint8_t((amplitude[p] < 0 ? 2 : 0) + (m > 1.5 * a ? 1 : 0));
            }
    }
}

PulseChoice searchPulses(const Vec& target, const Vec& h, const Matrix& phi) {
    Vec d{};
    for (size_t p = 0; p < N; ++p)
        for (size_t n = p; n < N; ++n)
            d[p] += target[n] * h[n - p];
    const double energy = dot(target, target);
    // Only gain rows near the level the strongest single pulse wants are
    // worth a search; the rest cannot win.
    double bestGain = 0, level = 0;
    for (size_t p = 0; p < N; ++p) {
        if (phi[p][p] <= 0) continue;
        const double gain = d[p] * d[p] / phi[p][p];
        if (gain > bestGain) bestGain = gain, level = std::abs(d[p]) / phi[p][p];
    }
    PulseChoice best;
    for (uint8_t row = 0; row < 16; ++row) {
        const double a = kPulseAmplitudes[row][0];
        if (row > 0 && a > 1.2 * level) break;
        if (row < 15 && kPulseAmplitudes[row + 1][0] < level / 8) continue;
        searchRow(row, d, phi, energy, best);
    }
    return best;
}

void writePulses(const PulseChoice& choice, Subframe& sub) {
    PulsePositions positions{};
    size_t k = 0;
    for (size_t p = 0; p < N; ++p)
        if (choice.placed[p]) {
            positions[k] = uint8_t(p);
            sub.amplitudes[k] = choice.column[p];
            ++k;
        }
    sub.gainRow = choice.gainRow;
    sub.pulsePositions = pulsePositionCode(positions).value_or(0);
}

// Approximate weighted error of every two-tap filter at one lag, from the
// weighted contributions of the two taps.
struct LagCandidate {
    double error;
    uint8_t code;
    int lag;
};

}  // namespace

double Encoder::encodeHalf(Frame& frame, size_t half, std::span<const int16_t, kFrameSamples> pcm,
                           State& state) {
    double total = 0;
    Matrix phi;
    for (size_t index = 2 * half; index < 2 * half + 2; ++index) {
        Decoder& decoder = state.decoder;
        const int16_t* speech = pcm.data() + index * N;
        const Vec h = impulseResponse(decoder, index, weightZeros_, weightPoles_);

        // Target: the weighted input less what the filters ring on with.
        Decoder ringing = decoder;
        std::array<int16_t, N> zir{};
        ringing.synthesize(index, zir);
        Vec residual{}, target{};
        for (size_t n = 0; n < N; ++n)
            residual[n] = speech[n] - zir[n];
        {
            auto inMemory = state.errorMemory;
            auto outMemory = state.weightedMemory;
            weight(weightZeros_, weightPoles_, residual.data(), target.data(), inMemory, outMemory);
        }

        std::vector<uint8_t> codes{kNoPitch};
        if (options_.longTermPrediction == LongTermPrediction::On) {
            // The history as the predictor reads it; lags shorter than the
            // subframe are approximated by repeating it.
            std::array<double, Decoder::kHistory + N + 1> source{};
            const auto& history = decoder.history();
            for (size_t i = 0; i < Decoder::kHistory; ++i)
                source[i] = int16_t(uint16_t(uint32_t(history[i])));
            const bool firstOfHalf = index % 2 == 0;
            int lowest = kMinLag, highest = kMaxLag;
            if (!firstOfHalf) {
                lowest = frame.pitchOffset[half] + kMinLag;
                highest = std::min(lowest + 5, kMaxLag);
            }
            std::vector<LagCandidate> found;
            const double energy = dot(target, target);
            Vec y0, y1, previous{};
            for (int lag = lowest; lag <= highest; ++lag) {
                const size_t start = size_t(kMaxLag - lag);
                if (lag > int(N) && lag > lowest) {
                    // Past the subframe length both taps read plain history:
                    // the newer tap of this lag is the older of the last, and
                    // the older one is that shifted by one sample.
                    y1 = previous;
                    const double entering = source[start];
                    for (size_t n = N; n-- > 1;)
                        y0[n] = previous[n - 1] + h[n] * entering;
                    y0[0] = h[0] * entering;
                } else {
                    std::array<double, Decoder::kHistory + N + 1> ext = source;
                    for (size_t j = Decoder::kHistory; j < ext.size(); ++j)
                        ext[j] = ext[j - size_t(lag)];
                    convolve(h, ext.data() + start, y0);
                    convolve(h, ext.data() + start + 1, y1);
                }
                previous = y0;
                const double c0 = dot(target, y0), c1 = dot(target, y1);
                const double e00 = dot(y0, y0), e11 = dot(y1, y1), e01 = dot(y0, y1);
                for (size_t f = 0; f < 25; ++f) {
                    const double f0 = kPitchFilters[f][0] / 16384.0,
                                 f1 = kPitchFilters[f][1] / 16384.0;
                    const double error = energy - 2 * (f0 * c0 + f1 * c1) + f0 * f0 * e00 +
                                         2 * f0 * f1 * e01 + f1 * f1 * e11;
                    found.push_back({error, uint8_t(f), lag});
                }
            }
            auto better = [](const LagCandidate& a, const LagCandidate& b) {
                return a.error < b.error;
            };
            if (firstOfHalf && !found.empty()) {
                const auto best = std::min_element(found.begin(), found.end(), better);
                frame.pitchOffset[half] = uint8_t(std::clamp(best->lag - kMinLag - 2, 0, 127));
            }
            // Only lags the half frame's offset reaches, and codes below
            // the one that means "none".
            const int base = frame.pitchOffset[half] + kMinLag;
            std::erase_if(found, [base](const LagCandidate& c) {
                const int fine = c.lag - base;
                return fine < 0 || fine > 5 || fine * 25 + c.code >= kNoPitch;
            });
            const size_t keep = std::min(found.size(), kPitchCandidates);
            std::partial_sort(found.begin(), found.begin() + std::ptrdiff_t(keep), found.end(),
                              better);
            for (size_t i = 0; i < keep; ++i)
                codes.push_back(uint8_t((found[i].lag - base) * 25 + found[i].code));
        }

        // Each candidate prediction exactly as the decoder makes it, then
        // the pulses for what it leaves.
        correlations(h, phi);
        double bestError = std::numeric_limits<double>::max();
        Subframe best;
        for (uint8_t code : codes) {
            frame.subframes[index].pitchCode = code;
            std::array<int16_t, N> prediction;
            decoder.predict(frame, index, prediction);
            Vec p{}, y{};
            for (size_t n = 0; n < N; ++n)
                p[n] = prediction[n];
            convolve(h, p.data(), y);
            Vec left{};
            for (size_t n = 0; n < N; ++n)
                left[n] = target[n] - y[n];
            const PulseChoice choice = searchPulses(left, h, phi);
            if (choice.error < bestError) {
                bestError = choice.error;
                best.pitchCode = code;
                writePulses(choice, best);
            }
        }
        frame.subframes[index] = best;

        // Decode exactly, and carry the true error into the weighting
        // filter's memory.
        std::array<int16_t, N> prediction;
        std::span<int16_t, N> out(state.decoded.data() + index * N, N);
        decoder.predict(frame, index, prediction);
        Decoder::pulses(best, out);
        decoder.excite(prediction, out);
        decoder.synthesize(index, out);
        Vec error{}, weighted{};
        for (size_t n = 0; n < N; ++n)
            error[n] = speech[n] - out[n];
        weight(weightZeros_, weightPoles_, error.data(), weighted.data(), state.errorMemory,
               state.weightedMemory);
        total += dot(weighted, weighted);
    }
    return total;
}

Frame Encoder::encodeFrame(std::span<const int16_t, kFrameSamples> pcm) {
    const Lpc lpc = analyse(pcm);
    double zeroFactor = 1, poleFactor = 1;
    for (size_t k = 0; k < P; ++k) {
        zeroFactor *= kWeightZeroFactor;
        poleFactor *= kWeightPoleFactor;
        weightZeros_[k] = lpc.direct[k] * zeroFactor;
        weightPoles_[k] = lpc.direct[k] * poleFactor;
    }

    Frame frame;
    frame.reflection = quantise(lpc.reflection);

    // The first half either keeps the previous filter or blends towards the
    // new one; both are tried and the smaller weighted error wins.
    Frame blended = frame;
    blended.interpolate = true;
    State blendedState = state_;
    blendedState.decoder.beginFrame(blended);
    const double blendedError = encodeHalf(blended, 0, pcm, blendedState);
    state_.decoder.beginFrame(frame);
    const double keptError = encodeHalf(frame, 0, pcm, state_);
    if (blendedError < keptError) {
        frame = blended;
        state_ = blendedState;
    }
    encodeHalf(frame, 1, pcm, state_);
    state_.decoder.endFrame();
    return frame;
}

}  // namespace vtl::truespeech
