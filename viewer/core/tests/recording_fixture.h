#pragma once
// Recordings for the viewer's tests, written by the suite's own AVI and index
// writers from the encoder's real frames, in a dated tree under a scratch
// folder mapped to drive D.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "common/recording_name.h"
#include "platform/os/drive_map.h"

namespace vtl::viewer::test {

struct RecordingPlan {
    std::string address = "10.0.0.1";
    int port = 80;
    int channel = 1;
    common::RecordingTime start{2005, 12, 6, 10, 0, 0};
    common::RecordingTime end{2005, 12, 6, 10, 5, 0};
    const char* codec = "MP4S";
    int frames = 30;
    int fps = 10;
    int gop = 10;
    int bFrames = 0;
    bool audio = false;          // IMA ADPCM, 8000 Hz mono, following the video's time
    std::set<int> motionFrames;  // frames whose event byte reports motion
    bool index = true;           // write the ".idx" beside it
    std::string folderOverride;  // relative folder instead of the start's day folder
};

class RecordingTree {
  public:
    explicit RecordingTree(const std::string& name);
    const std::filesystem::path& drive() const { return drive_; }
    std::filesystem::path root() const { return drive_ / "save"; }
    const os::DriveMap& drives() const { return drives_; }
    // Writes the recording; returns its path.
    std::filesystem::path add(const RecordingPlan& plan) const;

  private:
    std::filesystem::path drive_;
    os::DriveMap drives_;
};

std::filesystem::path dayFolderOf(const std::filesystem::path& root,
                                  const common::RecordingTime& t);

}  // namespace vtl::viewer::test
