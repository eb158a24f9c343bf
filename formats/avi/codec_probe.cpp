/*
 * Recognises a recording's streams from chunk contents alone. Video codecs are told apart by a
 * JPEG start-of-image marker, the H.263 picture start, or the first MPEG start codes; key frames
 * by the picture-coding type field of the codec libavcodec maps the FourCC to. The picture size
 * comes from decoding sample frames, the frame rate from capture times, and the audio format from
 * block headers tested against the IMA and Microsoft ADPCM layouts, with the sample rate derived
 * from the byte rate. Start-code scanning and most-significant-first bit reading are shared by
 * these tests.
 */
#include "formats/avi/codec_probe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "formats/avi/avi_header.h"
#include "platform/media/av_ptr.h"
#include "platform/media/fourcc.h"
#include "platform/media/video_decode.h"

namespace vtl::avi {
namespace {

using media::makeFourcc;

// Values of the byte after 00 00 01: 0xB3, 0xB5 and 0x00 are MPEG-1/2 sequence header, extension
// and picture; 0xB0, 0xB2 and 0xB6 are MPEG-4 Visual sequence, user data and VOP.
constexpr uint8_t kMpegSequenceHeader = 0xB3;
constexpr uint8_t kMpegExtension = 0xB5;
constexpr uint8_t kMpegPicture = 0x00;
constexpr uint8_t kMpeg4VisualSequence = 0xB0;
constexpr uint8_t kMpeg4UserData = 0xB2;
constexpr uint8_t kMpeg4Vop = 0xB6;

// Calls `visit(code, payload)` for each 00 00 01 xx start code in `data`.
template <typename Visit>
void forEachStartCode(std::span<const uint8_t> data, Visit visit) {
    // The bound keeps the code byte inside the data; the payload passed runs to the end of the
    // data, not to the next start code.
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (!visit(data[i + 3], data.subspan(i + 4))) return;
            // With the loop's increment the search resumes at the payload, past the matched code
            // byte; visit returning false ends the scan.
            i += 3;
        }
    }
}

bool isH263PictureStart(std::span<const uint8_t> data) {
    // The mask checks the six high bits of the third byte, completing the 22-bit H.263 picture
    // start code.
    return data.size() >= 3 && data[0] == 0 && data[1] == 0 && (data[2] & 0xFC) == 0x80;
}

class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> data) : data_(data) {}
    // Reads `n` bits, most significant first; reading past the end gives
    // nullopt.
    std::optional<uint32_t> read(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            // A read that runs out drops its partial value, and bit_ stays at the end, so every
            // later read also gives nullopt.
            if (bit_ / 8 >= data_.size()) return std::nullopt;
            value = (value << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return value;
    }

  private:
    std::span<const uint8_t> data_;
    size_t bit_ = 0;
};

bool isH263Intra(std::span<const uint8_t> frame) {
    BitReader bits(frame);
    // Skips 35 bits; if the frame is shorter, the format read below gives nullopt and the frame
    // counts as not intra.
    bits.read(22 + 8 + 2 + 3);  // start code, temporal reference, marker bits, flags
    auto format = bits.read(3);
    if (!format) return false;
    // With a standard source format the next bit is the coding type, 0 being intra; a nullopt
    // compares unequal to 0 and gives false.
    if (*format != 7) return bits.read(1) == 0u;
    // Extended picture type: the type is the first field of MPPTYPE.
    auto ufep = bits.read(3);
    if (!ufep) return false;
    // UFEP 1 means the 18-bit optional part precedes MPPTYPE, whose first three bits are the
    // picture type, 0 being I.
    if (*ufep == 1) bits.read(18);
    return bits.read(3) == 0u;
}

bool hasDivxUserData(std::span<const uint8_t> frame) {
    bool divx = false;
    forEachStartCode(frame, [&](uint8_t code, std::span<const uint8_t> rest) {
        // The scan stops at the first user data whose first four bytes read "DivX".
        if (code == kMpeg4UserData && rest.size() >= 4 &&
            std::string_view(reinterpret_cast<const char*>(rest.data()), 4) == "DivX") {
            divx = true;
        }
        return !divx;
    });
    return divx;
}

constexpr std::array<uint32_t, 7> kSampleRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Distance is the log of the ratio, so the nearest rate by proportion wins: 9500 is 0.149 from
// 11025 but 0.172 from 8000, giving 11025, although 8000 is closer in hertz.
uint32_t nearestSampleRate(double rate) {
    uint32_t best = kSampleRates[0];
    double bestDistance = INFINITY;
    for (uint32_t r : kSampleRates) {
        double distance = std::fabs(std::log(rate / r));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = r;
        }
    }
    return best;
}

// Every block of `blockSize` bytes in the sample passes `check`.
template <typename Check>
bool everyBlock(std::span<const std::vector<uint8_t>> blocks, Check check) {
    size_t seen = 0;
    for (const auto& chunk : blocks) {
        // One chunk that is empty or not a whole number of blocks fails the test, and an empty
        // sample fails too, so guessAudio then keeps PCM.
        if (chunk.empty() || chunk.size() % kAudioBlockAlign != 0) return false;
        for (size_t at = 0; at < chunk.size(); at += kAudioBlockAlign) {
            if (!check(chunk.data() + at)) return false;
            ++seen;
        }
    }
    return seen > 0;
}

bool imaHeaderOk(const uint8_t* channel) {
    // Byte 2 of a channel header is the step index, byte 3 must be zero.
    return channel[2] <= 88 && channel[3] == 0;
}

}  // namespace

uint32_t detectVideoCodec(std::span<const uint8_t> frame) {
    if (frame.size() >= 2 && frame[0] == 0xFF && frame[1] == 0xD8) return makeFourcc("MJPG");
    if (isH263PictureStart(frame)) return makeFourcc("H263");
    // The first start codes decide: MPEG-1/2 slices reuse the codes MPEG-4
    // gives its headers, so only what a frame begins with is telling.
    int codes[2] = {-1, -1};
    int seen = 0;
    bool sequenceExtension = false;
    forEachStartCode(frame, [&](uint8_t code, std::span<const uint8_t> rest) {
        // Records the first two codes; once the first is a sequence header the scan continues
        // until an extension marks MPEG-2 or a picture start ends the headers, otherwise it stops
        // after two codes.
        if (seen < 2) codes[seen++] = code;
        if (code == kMpegExtension && !rest.empty() && (rest[0] >> 4) == 1)
            sequenceExtension = true;
        if (codes[0] == kMpegSequenceHeader) return !sequenceExtension && code != kMpegPicture;
        return seen < 2;
    });
    const auto mpeg4 = [&] {
        return hasDivxUserData(frame) ? makeFourcc("DX50") : makeFourcc("MP4S");
    };
    const auto isVolHeader = [](int code) { return code >= 0x20 && code <= 0x2F; };
    if (codes[0] == kMpegSequenceHeader) {
        // A sequence extension exists only in MPEG-2.
        return sequenceExtension ? makeFourcc("MPG2") : makeFourcc("MPG1");
    }
    // A frame opening with 0xB5, with no sequence header before it, is read as MPEG-4.
    if (codes[0] == kMpeg4VisualSequence || codes[0] == kMpeg4Vop || codes[0] == kMpegExtension ||
        isVolHeader(codes[0])) {
        return mpeg4();
    }
    // A video object (0x00..0x1F) is followed by its layer header; an
    // MPEG-1/2 picture (0x00) by slices.
    if (codes[0] >= 0 && codes[0] <= 0x1F &&
        (isVolHeader(codes[1]) || codes[1] == kMpeg4UserData)) {
        return mpeg4();
    }
    // Also reached for an empty frame and for a picture followed by slices, which could be either
    // family.
    return 0;
}

bool isKeyFrameData(uint32_t fourcc, std::span<const uint8_t> frame) {
    // A FourCC libavcodec maps to any other codec yields false.
    switch (media::videoCodecForFourcc(fourcc)) {
        case AV_CODEC_ID_MJPEG:
            // Every MJPEG frame stands alone.
            return true;
        case AV_CODEC_ID_H263:
            return isH263PictureStart(frame) && isH263Intra(frame);
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO: {
            bool key = false;
            forEachStartCode(frame, [&](uint8_t code, std::span<const uint8_t> rest) {
                // A sequence header only begins key pictures, so it decides at once.
                if (code == kMpegSequenceHeader) {
                    key = true;
                    return false;
                }
                if (code == kMpegPicture) {
                    key = rest.size() >= 2 && ((rest[1] >> 3) & 7) == 1;
                    return false;
                }
                return true;
            });
            return key;
        }
        case AV_CODEC_ID_MPEG4: {
            bool key = false;
            forEachStartCode(frame, [&](uint8_t code, std::span<const uint8_t> rest) {
                if (code != kMpeg4Vop) return true;
                // The two top bits of the VOP payload are its coding type; 0 is an I-VOP.
                key = !rest.empty() && (rest[0] >> 6) == 0;
                return false;
            });
            return key;
        }
        default:
            return false;
    }
}

std::optional<PictureSize> decodePictureSize(uint32_t fourcc,
                                             std::span<const std::vector<uint8_t>> frames) {
    media::VideoDecodeContext decoder;
    // A codec that cannot be opened, or a frame that cannot be allocated, gives nullopt.
    if (decoder.open(fourcc, 0, 0) < 0) return std::nullopt;
    media::FramePtr picture = media::makeFrame();
    if (!picture) return std::nullopt;
    for (const auto& frame : frames) {
        if (frame.empty()) continue;
        // Frames the decoder rejects are skipped; the first picture with both sides in 1..65535 is
        // returned, as PictureSize holds 16 bits.
        if (decoder.send(frame) >= 0) {
            while (decoder.receive(picture.get())) {
                if (picture->width > 0 && picture->height > 0 && picture->width <= 0xFFFF &&
                    picture->height <= 0xFFFF) {
                    return PictureSize{static_cast<uint16_t>(picture->width),
                                       static_cast<uint16_t>(picture->height)};
                }
            }
        }
    }
    // Some decoders hold the first picture back (B-frame reordering) but have
    // read the size from the headers already.
    if (decoder.width() > 0 && decoder.height() > 0 && decoder.width() <= 0xFFFF &&
        decoder.height() <= 0xFFFF) {
        return PictureSize{static_cast<uint16_t>(decoder.width()),
                           static_cast<uint16_t>(decoder.height())};
    }
    return std::nullopt;
}

std::optional<uint8_t> frameRateFromTimes(std::span<const uint64_t> timesUs) {
    if (timesUs.size() < 2) return std::nullopt;
    const uint64_t first = timesUs.front();
    const uint64_t last = timesUs.back();
    if (last <= first) return std::nullopt;
    // Only the first and last times count: 11 times spanning 2,000,000 µs give 10 × 1e6 / 2e6 = 5;
    // 0.4 rounds to 0 and is raised to 1.
    const double rate = double(timesUs.size() - 1) * 1e6 / double(last - first);
    return static_cast<uint8_t>(std::clamp(std::lround(rate), 1L, 255L));
}

StreamDescription guessAudio(std::span<const std::vector<uint8_t>> blocks, uint64_t totalBytes,
                             std::optional<double> spanSeconds) {
    uint32_t tag = kAudioPcm;
    uint8_t channels = 1;
    uint8_t bits = 16;
    // Defaults to 16-bit mono PCM: 2 bytes per sample.
    double samplesPerByte = 0.5;  // 16-bit mono
    // IMA blocks start each channel with a predictor, a step index (0..88) and
    // a zero byte; Microsoft ADPCM blocks start with a predictor number (0..6).
    // Silence fits every pattern, so a second channel is taken only when its
    // header carries something.
    if (everyBlock(blocks, [](const uint8_t* b) { return imaHeaderOk(b); })) {
        tag = kAudioImaAdpcm;
        bits = 4;
        bool anyRight = false;
        // The second test reads bytes 4..7 as a right-channel header, and anyRight records whether
        // any block's bytes 4..6 are nonzero.
        if (everyBlock(blocks,
                       [&](const uint8_t* b) {
                           anyRight = anyRight || b[4] != 0 || b[5] != 0 || b[6] != 0;
                           return imaHeaderOk(b + 4);
                       }) &&
            anyRight) {
            channels = 2;
        }
        samplesPerByte = double(imaSamplesPerBlock(channels)) / kAudioBlockAlign;
    } else if (everyBlock(blocks, [](const uint8_t* b) { return b[0] <= 6; })) {
        tag = kAudioMsAdpcm;
        bits = 4;
        samplesPerByte = double(msSamplesPerBlock(channels)) / kAudioBlockAlign;
    }
    uint32_t rate = 8000;
    if (spanSeconds && *spanSeconds > 0 && totalBytes > 0) {
        // Samples per second are bytes × samples per byte / seconds: 160,000 PCM bytes over 10 s
        // give 8000, snapped to 8000.
        rate = nearestSampleRate(double(totalBytes) * samplesPerByte / *spanSeconds);
    }
    return StreamDescription::audio(tag, channels, bits, rate);
}

}  // namespace vtl::avi
