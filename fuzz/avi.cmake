# The recording reader: RIFF lists, chunks, "idx1", unfinished recordings and
# event indexes, all read from files on disk.
vantrel_fuzzer(fuzz_avi_reader
  SOURCES ${CMAKE_SOURCE_DIR}/formats/avi/fuzz/avi_reader_fuzz.cpp
  LIBS vtl_avi)
