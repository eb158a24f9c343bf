// What a motion-JPEG camera sends over UDP: the input is a sequence of
// datagrams, each a 16-bit little-endian length and that many bytes; they go
// through reassembly, and every complete message to the session's handlers.

#include <algorithm>
#include <cstdint>

#include "filters/mjpeg/camera_session.h"
#include "filters/mjpeg/camera_wire.h"
#include "fuzz/mjpeg_fuzz_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtl::mjpeg::fuzz::QuietSink sink;
    vtl::mjpeg::CameraSession session(sink, vtl::common::CameraCipher::keyFromText("quokkas"));
    vtl::mjpeg::Reassembly reassembly;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(vtl::mjpeg::get16(data + at), size - at - 2);
        at += 2;
        // A receive takes at most one datagram's worth.
        const size_t received = std::min(length, vtl::mjpeg::kMaxDatagram);
        if (auto message = reassembly.add({data + at, received}))
            session.handleMessageForTest({reassembly.message(), *message});
        at += length;
    }
    return 0;
}
