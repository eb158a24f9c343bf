/*
 * Helpers on the owning FFmpeg pointers: a picture frame with buffers of its own, and FFmpeg's
 * text for an error.
 */
#include "platform/media/av_ptr.h"

namespace vtl::media {

FramePtr allocPicture(int width, int height, AVPixelFormat format) {
    FramePtr frame = makeFrame();
    if (!frame) return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // Alignment 0 lets FFmpeg choose it; on failure FramePtr frees the frame.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

std::string avErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace vtl::media
