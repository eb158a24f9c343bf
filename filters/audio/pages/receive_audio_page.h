#pragma once
// "Receive Audio Property": the audio receive filter's volume, audio type,
// login and address, applied with the page; only the setters whose fields
// changed are called.

#include <memory>

#include "filters/audio/receive_interfaces.h"
#include "platform/qt/change_set.h"
#include "platform/qt/page_base.h"

namespace vtl::audio {

// The slider's range for the sampling volume the filter sends to the camera.
constexpr int kSamplingVolumeMax = 1000;

class ReceiveAudioPage final : public qt::InterfacePage<IAudioReceiveSettings> {
  public:
    ReceiveAudioPage() : InterfacePage(kReceiveAudioPropertyPageName) {}
    ~ReceiveAudioPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return changes_.applyChanged(); }
    void closing() override;

    qt::ChangeSet changes_;
    std::unique_ptr<qt::LoginFields> login_;
};

}  // namespace vtl::audio
