# JPEG pictures from cameras. Seeds in corpus/fuzz_jpeg_decoder/ are small
# pictures made with cjpeg (4:2:0, 4:2:2, 4:4:4, grey, progressive,
# arithmetic) from ImageMagick's built-in picture.
vantrel_fuzzer(fuzz_jpeg_decoder SOURCES jpeg_decoder_fuzz.cpp LIBS vtl_media)
