// What a camera sends on an audio receive channel. Byte 0: bit 0 picks TCP
// (the rest is one byte stream, cut into reads of 1 + (byte 0 >> 1) bytes)
// or UDP (then 16-bit little-endian lengths, each followed by a datagram
// that is cut to 288 bytes as a receive would). Every message goes to the
// channel's handlers, and every audio message on to the capture builder.

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/little_endian.h"
#include "filters/audio/audio_wire.h"
#include "filters/audio/capture_builder.h"
#include "filters/audio/receive_channel.h"

namespace {

struct QuietSink final : vtl::audio::ChannelSink {
    void notify(int32_t, intptr_t, intptr_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vtl::audio;
    if (size < 1) return 0;
    QuietSink sink;
    ReceiveChannel channel(sink, vtl::common::CameraCipher::keyFromText("quokkas"),
                           {"127.0.0.1", "guest", "guest"});
    CaptureBuilder builder;
    builder.reset(kTrueSpeechBlock, 480);
    std::array<uint8_t, 512> storage{};
    CaptureBuffer sample{storage.data(), storage.size()};
    ReceivedAudio audio;
    auto handle = [&](const uint8_t* m, size_t length) {
        if (channel.handleForTest({m, length}, &audio) != ReceiveChannel::Outcome::Message) return;
        builder.begin(audio);
        while (builder.fill(sample))
            sample = CaptureBuffer{storage.data(), storage.size()};
    };
    if (data[0] & 1) {
        const size_t step = 1 + (data[0] >> 1);
        AudioStreamFramer framer;
        for (size_t at = 1; at < size; at += step)
            framer.feed(data + at, std::min(step, size - at), handle);
        return 0;
    }
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(vtl::common::get16(data + at), size - at - 2);
        at += 2;
        handle(data + at, std::min(length, kMaxAudioDatagram));
        at += length;
    }
    return 0;
}
