/*
 * Declares the seven property pages of the motion-JPEG source, each an InterfacePage bound to one
 * interface and titled with the same text that module.cpp registers it under. Pages that hold
 * fields until Apply keep a ChangeSet, and their applyChanges() forwards to
 * changes_.applyChanged(). For all of these except the IP page, closing() calls changes_.wipe();
 * the IP page declares its own closing(). The pages without a ChangeSet return S_OK from
 * applyChanges(). Every destructor calls Deactivate().
 */
#pragma once
// The motion-JPEG source's seven settings pages, each bound to one of its
// interfaces. Movements, quality, effects and caption toggles act at once;
// the other fields are stored and applied with the page, and only the
// setters whose fields changed are called.

#include "filters/mjpeg/mjpeg_interfaces.h"
#include "platform/qt/change_set.h"
#include "platform/qt/page_base.h"

namespace vtl::mjpeg {

// Camera-control codes and the value that stops a movement.
constexpr int32_t kStopMoving = 136;
// Used as the control code for the effect buttons; each effect sends its value, 1 to 8, with this
// code.
constexpr int32_t kEffectCode = 0x1010;

// Bound to ICameraConnection. Besides its ChangeSet, it is the only page that owns extra widget
// state: the login fields, held through login_.
class CameraIpPage final : public qt::InterfacePage<ICameraConnection> {
  public:
    CameraIpPage() : InterfacePage("Camera IP Property") {}
    ~CameraIpPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return changes_.applyChanged(); }
    void closing() override;
    qt::ChangeSet changes_;
    std::unique_ptr<qt::LoginFields> login_;
};

class CameraControlPage final : public qt::InterfacePage<ICameraProperties> {
  public:
    CameraControlPage() : InterfacePage("Camera Control Property") {}
    ~CameraControlPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    // Movement buttons send while they are held, so Apply has nothing left to send.
    Result applyChanges() override { return com::S_OK; }
};

class VideoControlPage final : public qt::InterfacePage<ICameraVideo> {
  public:
    VideoControlPage() : InterfacePage("Video Control Property") {}
    ~VideoControlPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return changes_.applyChanged(); }
    void closing() override { changes_.wipe(); }
    qt::ChangeSet changes_;
};

class EffectControlPage final : public qt::InterfacePage<ICameraControl> {
  public:
    EffectControlPage() : InterfacePage("Effect Control Property") {}
    ~EffectControlPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    // Effect buttons send when clicked, so Apply reports success without sending anything.
    Result applyChanges() override { return com::S_OK; }
};

class CaptionPage final : public qt::InterfacePage<ICaptionSettings> {
  public:
    CaptionPage() : InterfacePage("Caption Property") {}
    ~CaptionPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    // Caption toggles and the font colour reach the filter as they are used, so Apply only reports
    // success.
    Result applyChanges() override { return com::S_OK; }
};

class OutputPinPage final : public qt::InterfacePage<IPreviewSettings> {
  public:
    OutputPinPage() : InterfacePage("Output Pin Property") {}
    ~OutputPinPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return changes_.applyChanged(); }
    void closing() override { changes_.wipe(); }
    qt::ChangeSet changes_;
};

class CaptureControlPage final : public qt::InterfacePage<ICaptureSettings> {
  public:
    CaptureControlPage() : InterfacePage("Capture Control Property") {}
    ~CaptureControlPage() override { Deactivate(); }

  private:
    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return changes_.applyChanged(); }
    void closing() override { changes_.wipe(); }
    qt::ChangeSet changes_;
};

}  // namespace vtl::mjpeg
