#pragma once
// A session sink that keeps nothing, for the motion-JPEG fuzz targets.

#include "filters/mjpeg/camera_session.h"

namespace vtl::mjpeg::fuzz {

class QuietSink final : public CameraSessionSink {
  public:
    void notify(int32_t, intptr_t, intptr_t) override {}
    int deliveredFramesLastSecond() override { return 0; }
    std::span<const uint8_t> noSignalPicture(int) override { return picture_; }

  private:
    const uint8_t picture_[4] = {0xFF, 0xD8, 0xFF, 0xD9};
};

}  // namespace vtl::mjpeg::fuzz
