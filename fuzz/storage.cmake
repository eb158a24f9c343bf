# Recording names read back from folders, and stored drive paths from the
# settings: the strict name parser and the drive-letter conversion.
vantrel_fuzzer(fuzz_recording_name
  SOURCES ${CMAKE_SOURCE_DIR}/common/fuzz/recording_name_fuzz.cpp
  LIBS vtl_common)
