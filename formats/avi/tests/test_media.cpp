/*
 * Makes real encoded media for the recording tests and checks what the writers produced with
 * outside tools. encodeVideo renders a moving test pattern into the platform video encoder.
 * encodeAudio writes a 440 Hz tone either as raw 16-bit blocks or through a libavcodec ADPCM
 * encoder. run and quote are the base for probeStreams and decodeErrors, which build ffprobe and
 * ffmpeg command lines and read back their merged output. The functions share no state, so each
 * call stands alone.
 */
#include "formats/avi/tests/test_media.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/media/av_ptr.h"
#include "platform/media/fourcc.h"
#include "platform/media/test_pattern.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vtl::avi::test {
namespace fs = std::filesystem;

std::vector<media::EncodedFrame> encodeVideo(const char* fourcc, int count, int width, int height,
                                             int gop, int maxBFrames) {
    media::VideoEncoderConfig config;
    config.fourcc = media::makeFourcc(fourcc);
    config.width = width;
    config.height = height;
    config.gopSize = gop;
    config.maxBFrames = maxBFrames;
    config.bitrate = 400'000;
    std::string error;
    // When the encoder cannot be created, the empty vector below is returned and the error text is
    // dropped, so callers only see that there are no frames.
    auto encoder = media::VideoEncoder::create(config, &error);
    std::vector<media::EncodedFrame> frames;
    if (!encoder) return frames;
    media::TestPattern pattern(width, height, "CAM 1");
    // One picture in the encoder's own pixel format is reused: each pass renders over it before
    // encoding.
    media::FramePtr picture = media::allocPicture(width, height, encoder->pixelFormat());
    for (int i = 0; i < count; ++i) {
        // The frame index drives the pattern, and the second value grows by 40 per frame.
        pattern.render(picture.get(), i, 1'765'000'000'000 + i * 40);
        encoder->encode(picture.get(), i, frames);
    }
    // Flushing collects the frames the encoder still holds, as it can with B-frames, so `count`
    // frames are only complete after it.
    encoder->flush(frames);
    return frames;
}

std::vector<std::vector<uint8_t>> encodeAudio(const char* tag, int channels, int rateHz,
                                              int blocks) {
    std::vector<std::vector<uint8_t>> out;
    const std::string name = tag;
    // Sample n of a 440 Hz sine at amplitude 8000; n runs on across blocks, so the wave has no
    // jump at block edges.
    auto tone = [&](int64_t n) {
        return static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(n) / rateHz));
    };
    if (name == "NPCM") {
        int64_t n = 0;
        for (int b = 0; b < blocks; ++b) {
            std::vector<uint8_t> block;
            // Each block holds 256 / channels sample frames of 2 bytes per channel, which is 512
            // bytes whenever channels divides 256 (two channels: 128 × 2 × 2 = 512).
            for (int i = 0; i < 256 / channels; ++i, ++n) {
                for (int c = 0; c < channels; ++c) {
                    // Each sample is stored little-endian, low byte first, as the two's-complement
                    // bits of the int16.
                    const auto s = static_cast<uint16_t>(tone(n));
                    block.push_back(static_cast<uint8_t>(s));
                    block.push_back(static_cast<uint8_t>(s >> 8));
                }
            }
            out.push_back(std::move(block));
        }
        return out;
    }
    const AVCodec* codec =
        avcodec_find_encoder(name == "IPCM" ? AV_CODEC_ID_ADPCM_IMA_WAV : AV_CODEC_ID_ADPCM_MS);
    media::CodecContextPtr context(avcodec_alloc_context3(codec));
    context->sample_rate = rateHz;
    context->sample_fmt = codec->sample_fmts[0];
    av_channel_layout_default(&context->ch_layout, channels);
    AVDictionary* options = nullptr;
    // Asks the encoder for 256-byte blocks. avcodec_open2 uses the entries it knows, and the
    // dictionary is freed right after.
    av_dict_set_int(&options, "block_size", 256, 0);
    const int opened = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) return out;
    media::FramePtr frame = media::makeFrame();
    frame->format = context->sample_fmt;
    // The opened context's frame_size is the number of samples that fill one block, so each frame
    // sent should come back as one packet.
    frame->nb_samples = context->frame_size;
    frame->sample_rate = rateHz;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    media::PacketPtr packet = media::makePacket();
    // With planar samples each channel has its own plane indexed by i; otherwise one plane is
    // interleaved and indexed i * channels + c.
    const bool planar = av_sample_fmt_is_planar(context->sample_fmt);
    int64_t n = 0;
    // Sending stops once `blocks` packets exist. One frame that yields several packets can leave
    // more than that.
    while (static_cast<int>(out.size()) < blocks) {
        // The encoder may still hold a reference to the buffer, so it is made writable before
        // being overwritten.
        av_frame_make_writable(frame.get());
        for (int i = 0; i < frame->nb_samples; ++i, ++n) {
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<int16_t*>(frame->data[planar ? c : 0]);
                plane[planar ? i : i * channels + c] = tone(n);
            }
        }
        // A refused frame ends the loop early, and fewer blocks than asked come back.
        if (avcodec_send_frame(context.get(), frame.get()) < 0) break;
        while (avcodec_receive_packet(context.get(), packet.get()) >= 0) {
            out.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    return out;
}

ProcessResult run(const std::string& command) {
    ProcessResult result;
    // popen runs the text through the shell, so paths must come through quote. The appended "2>&1"
    // merges stderr into the captured output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A process ended by a signal reports -1, the same as a failed popen.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Wraps the path in single quotes and writes each embedded quote as '\'' so the shell rejoins it:
// a'b becomes 'a'\''b'.
std::string quote(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::vector<std::map<std::string, std::string>> probeStreams(const fs::path& file) {
    // With compact=p=0, ffprobe prints one line per stream of key=value fields joined by '|', with
    // no section name in front.
    const auto result =
        run("ffprobe -v error -count_packets -count_frames -show_entries "
            "stream=codec_type,codec_name,codec_tag,codec_tag_string,width,height,"
            "channels,sample_rate,nb_read_packets,nb_read_frames,nb_frames "
            "-of compact=p=0 " +
            quote(file));
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> stream;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            const auto eq = field.find('=');
            // Splits at the first '=', so a value may itself hold '='. Fields without one are
            // skipped.
            if (eq != std::string::npos) stream[field.substr(0, eq)] = field.substr(eq + 1);
        }
        // Lines that have no codec_type are dropped, such as stray messages from the merged
        // stderr.
        if (stream.count("codec_type")) streams.push_back(std::move(stream));
    }
    return streams;
}

std::string decodeErrors(const fs::path& file) {
    // Decodes every stream into the null muxer. With -v error only errors are printed, so empty
    // output means a clean decode.
    const auto result = run("ffmpeg -nostdin -v error -i " + quote(file) + " -f null -");
    // A failure that printed nothing still returns text, so a caller testing for "" sees it.
    if (result.exitCode != 0 && result.output.empty()) return "ffmpeg failed";
    return result.output;
}

fs::path scratchFolder(const std::string& name) {
    // VANTREL_TEST_SCRATCH, when set, replaces the system temp folder as the root.
    const char* root = std::getenv("VANTREL_TEST_SCRATCH");
    fs::path folder = fs::path(root ? root : fs::temp_directory_path().string()) / name;
    // Anything left in the folder by an earlier run is deleted, so each test starts empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vtl::avi::test
