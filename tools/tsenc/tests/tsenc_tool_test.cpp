/*
 * Runs the built tool as a shell command on a tone made by the ffmpeg command-line tool. It then
 * checks with ffprobe and ffmpeg that the output is TrueSpeech at 8000 Hz mono, decodes without
 * errors, and still carries the tone at its level. A second test checks that bad calls give the
 * exit statuses the help text names. Environment variables choose the scratch folder and the
 * folder of the tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/os/testing/command.h"

namespace {

namespace fs = std::filesystem;
using vtl::os::testing::commandOutput;

fs::path scratch() {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    fs::path p = fs::path(dir ? dir : "/tmp") / "tsenc";
    fs::create_directories(p);
    return p;
}

std::string tool() {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    return (fs::path(bin ? bin : ".") / "vantrel-tsenc").string();
}

// Single quotes make the shell take a path with spaces as one word.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

TEST(TsencTool, WritesATrueSpeechWavThatFfmpegReadsCleanly) {
    const fs::path dir = scratch();
    const fs::path in = dir / "tone.wav", out = dir / "ts.wav", back = dir / "back.raw";
    // A 440 Hz tone of 2 s at 44.1 kHz, so the tool must also resample.
    ASSERT_EQ(
        commandOutput(
            "ffmpeg -y -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=2' "
            "-ac 1 -c:a pcm_s16le " +
            quoted(in) + " 2>&1"),
        "");
    ASSERT_EQ(std::system((tool() + " " + quoted(in) + " " + quoted(out)).c_str()), 0);

    EXPECT_EQ(
        commandOutput("ffprobe -v error -select_streams a:0 -show_entries "
                      "stream=codec_name,sample_rate,channels -of default=noprint_wrappers=1 " +
                      quoted(out)),
        "codec_name=truespeech\nsample_rate=8000\nchannels=1");
    EXPECT_EQ(commandOutput("ffmpeg -v error -i " + quoted(out) + " -f null - 2>&1"), "");

    // Decoded by ffmpeg, the tone is still there at its level.
    ASSERT_EQ(commandOutput("ffmpeg -y -v error -i " + quoted(out) + " -f s16le -c:a pcm_s16le " +
                            quoted(back) + " 2>&1"),
              "");
    std::ifstream raw(back, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(raw)),
                            std::istreambuf_iterator<char>());
    const size_t samples = bytes.size() / 2;
    // Two seconds at 8000 Hz are 16000 samples, and padding the last block adds fewer than 240.
    ASSERT_GE(samples, 16000u);
    ASSERT_LT(samples, 16000u + 240u);
    const auto* pcm = reinterpret_cast<const int16_t*>(bytes.data());
    double energy = 0, re = 0, im = 0;
    // The measure uses samples 2000 to 15999, 14000 in all, which is why both divisors below are
    // 14000.
    for (size_t n = 2000; n < 16000; ++n) {
        energy += double(pcm[n]) * pcm[n];
        re += pcm[n] * std::cos(2 * M_PI * 440 * double(n) / 8000);
        im += pcm[n] * std::sin(2 * M_PI * 440 * double(n) / 8000);
    }
    const double rms = std::sqrt(energy / 14000);
    // This correlates the samples with 440 Hz. A sine of amplitude A over N samples gives re² +
    // im² ≈ (A·N/2)², so this comes to about A/√2, the tone's own RMS.
    const double toneRms = std::sqrt(2 * (re * re + im * im)) / 14000;
    // lavfi's sine is at 1/8 of full scale.
    EXPECT_NEAR(20 * std::log10(rms / (32767 / 8 / std::sqrt(2.0))), 0.0, 3.0);
    EXPECT_GT(toneRms / rms, 0.9) << "most of the sound is the tone";
}

TEST(TsencTool, ReportsBadArgumentsAndUnreadableInput) {
    const fs::path dir = scratch();
    EXPECT_EQ(WEXITSTATUS(std::system((tool() + " 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((tool() + " " + quoted(dir / "missing.wav") + " " +
                                       quoted(dir / "x.wav") + " 2>/dev/null")
                                          .c_str())),
              1);
    // The input fails before the output is opened, so no file may be left behind.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

}  // namespace
