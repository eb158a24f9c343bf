# The streamer session's receive path (bytes from a camera). Seeds in
# corpus/fuzz_netlib_receive/ were written by make_netlib_seeds.py: a login
# answer, video and audio frames of both models, events and serial data.
vantrel_fuzzer(fuzz_netlib_receive SOURCES netlib_receive_fuzz.cpp LIBS vtl_netlib)
