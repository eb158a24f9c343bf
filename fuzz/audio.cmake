# The camera audio receive channel: UDP datagrams and the TCP byte stream.
# Seeds in corpus/fuzz_audio_receive/ were written by make_audio_seeds.py.
vantrel_fuzzer(fuzz_audio_receive SOURCES audio_receive_fuzz.cpp LIBS vtl_audio_core)
