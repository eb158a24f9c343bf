# The motion-JPEG camera's input: the TCP byte stream, the UDP datagram
# sequence, and the login text. Seeds in corpus/fuzz_mjpeg_*/ and
# corpus/fuzz_camera_login/ were written by make_mjpeg_seeds.py.
vantrel_fuzzer(fuzz_mjpeg_stream SOURCES mjpeg_stream_fuzz.cpp LIBS vtl_mjpeg_core)
vantrel_fuzzer(fuzz_mjpeg_datagrams SOURCES mjpeg_datagram_fuzz.cpp LIBS vtl_mjpeg_core)
vantrel_fuzzer(fuzz_camera_login SOURCES camera_login_fuzz.cpp LIBS vtl_common)
