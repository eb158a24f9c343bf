#pragma once
// "OrvNet Property page": the MPEG-4 source's connection, account, encoder
// and audio settings, each applied at once by the "set" beside it; the
// connection test; and pan, tilt and zoom while a direction button is held.
// The page's own Apply has nothing to do.

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/netsource/net_source_interfaces.h"
#include "platform/qt/page_base.h"
#include "platform/qt/window_host.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;

namespace vtl::netsource {

constexpr const char* kNetSourcePageTitle = "OrvNet Property page";
// The control id of a pan/tilt/zoom speed command.
constexpr int32_t kPanTiltZoomControl = 0x2002;

class NetSourcePage final : public qt::InterfacePage<INetSourceSettings, INetSourceAudio> {
  public:
    NetSourcePage();
    ~NetSourcePage() override;

    enum Axis { kPan = 0, kTilt = 1, kZoom = 2 };

  private:
    // One "set" button: enabled only while its fields differ from what was
    // last applied.
    struct SetRow {
        QPushButton* button = nullptr;
        std::function<std::string()> now;
        std::string applied;
        std::function<Result()> apply;
    };

    QWidget* build(QWidget* parent) override;
    Result applyChanges() override { return com::S_OK; }
    void closing() override;

    SetRow& addRow(QPushButton* button, std::function<std::string()> now,
                   std::function<Result()> apply);
    void refresh(SetRow& row);
    void refreshAll();
    void runSet(SetRow& row);
    void guestClicked();
    void press(Axis axis, int sign);
    void release(Axis axis, int sign);
    void sendSpeeds();
    void testResult(uint32_t message, intptr_t code);
    void showFormats();

    std::vector<std::unique_ptr<SetRow>> rows_;
    SetRow* accountRow_ = nullptr;
    std::array<int8_t, 3> speeds_{};  // pan, tilt, zoom as last sent
    // Gone with the page: a test result that arrives later finds nobody.
    std::unique_ptr<qt::WindowHost> messages_;

    QLineEdit *address_ = nullptr, *port_ = nullptr, *alias_ = nullptr;
    QLineEdit* user_ = nullptr;
    qt::PasswordEdit* password_ = nullptr;
    QCheckBox* guest_ = nullptr;
    QComboBox *videoCoder_ = nullptr, *resolution_ = nullptr, *frameType_ = nullptr;
    QLineEdit *bitrate_ = nullptr, *gop_ = nullptr;
    QComboBox *audioEncoder_ = nullptr, *rate_ = nullptr, *channels_ = nullptr, *bits_ = nullptr;
    QComboBox* ptzChannel_ = nullptr;
    QSlider *zoomSpeed_ = nullptr, *panTiltSpeed_ = nullptr;
    QCheckBox* internalCodec_ = nullptr;
};

// "W x H" as the resolution list writes it; false for anything else.
bool parseResolution(const std::string& text, int32_t* width, int32_t* height);

}  // namespace vtl::netsource
