# TrueSpeech blocks as cameras send them: the block layout and the decoder.
vantrel_fuzzer(fuzz_truespeech_blocks
  SOURCES ${CMAKE_SOURCE_DIR}/filters/audio/truespeech/fuzz/truespeech_block_fuzz.cpp
  LIBS vtl_truespeech)
