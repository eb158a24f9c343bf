#pragma once
// A moving test picture with a burned-in camera name and clock: what the
// camera simulator sends and what test sources produce. Moving colour bars
// and a bouncing box make every frame differ, so encoders produce real P and
// B frames, and the text lets a person see which camera and which moment a
// picture shows.

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace vtl::media {

class TestPattern {
  public:
    TestPattern(int width, int height, std::string name);

    int width() const { return width_; }
    int height() const { return height_; }

    // Draws frame number `frameIndex` stamped with `wallMs` (milliseconds
    // since 1970, shown in local time) into `picture`, a yuv420p or yuvj420p
    // frame of this pattern's size. Returns false when the frame does not fit.
    bool render(AVFrame* picture, int64_t frameIndex, int64_t wallMs) const;

    // Draws `text` (5×7 glyphs scaled by `scale`) at (x, y) into the luma
    // plane, on a dark backing box; parts outside the picture are clipped.
    static void drawText(AVFrame* picture, int x, int y, int scale, const std::string& text);

  private:
    int width_;
    int height_;
    std::string name_;
};

}  // namespace vtl::media
