#pragma once
// The uncompressed picture types the decoder, the converter and the test
// source offer, and how each maps onto the shared picture converter.

#include <optional>

#include "platform/graph/interfaces.h"
#include "platform/media/picture_converter.h"

namespace vtl::graph {

// The converter's layout for a raw video type; none for other types. RGB
// types with a positive height are bottom-up.
std::optional<media::PictureLayout> pictureLayout(const MediaType& type);

// Offered output types in preference order: YUY2, UYVY, YV12 with info
// header version 2, the same with version 1, then RGB32, RGB24, RGB565,
// RGB555; every height positive.
Result pictureOutputType(int index, int32_t width, int32_t height, ReferenceTime frameTime,
                         MediaType* type);
// How libswscale reads a picture subtype (YV12 and I420 both as planar
// 4:2:0); AV_PIX_FMT_NONE for other subtypes.
AVPixelFormat pictureFormat(const Guid& subtype);
// Describes the picture in `data` (of `type`) in `frame` for libswscale; the
// planes point into `data`, bottom-up RGB through a negative stride. False
// when `length` is short of a whole picture or the type is no picture.
bool wrapPicture(const MediaType& type, uint8_t* data, int32_t length, AVFrame* frame);

// Accepts one of the offered subtypes at width × |height|; RGB either way up,
// YUV only with a positive height.
Result checkPictureOutput(const MediaType& type, int32_t width, int32_t height);

}  // namespace vtl::graph
