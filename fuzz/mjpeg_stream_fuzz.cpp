// Everything a motion-JPEG camera sends over TCP: the byte stream goes
// through the tag scan and framing, and every message found goes to the
// session's handlers. The first input byte picks the configured channel
// (1..4) and whether the stream is cut into small reads.

#include <algorithm>
#include <cstdint>

#include "filters/mjpeg/camera_session.h"
#include "filters/mjpeg/camera_wire.h"
#include "fuzz/mjpeg_fuzz_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    vtl::mjpeg::fuzz::QuietSink sink;
    vtl::mjpeg::CameraSession session(sink, vtl::common::CameraCipher::keyFromText("quokkas"));
    const int channel = data[0] % 4 + 1;
    if (channel != 1) session.setAddress("", 0, channel);
    const size_t step = data[0] & 0x80 ? 7 : size;
    vtl::mjpeg::StreamFramer framer;
    for (size_t at = 1; at < size; at += step) {
        framer.feed(data + at, std::min(step, size - at), [&](const uint8_t* m, size_t length) {
            session.handleMessageForTest({m, length});
        });
    }
    return 0;
}
