// The control's window: a plain static text.

#include <QLabel>

#include "controls/sendaudio/sendaudio_control.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::sendaudio {

// The slot builds nothing until the host asks for a widget.
std::unique_ptr<com::WindowSlot> makeSendAudioWindowSlot(SendAudioControl* control) {
    return std::make_unique<qt::WidgetSlot>([control](QWidget* parent) -> QWidget* {
        // If the controller already has a window, no widget is created.
        if (!control->controller().createWindow(qt::uiPoster(), nullptr)) return nullptr;
        // The label is parented to the host's widget, which therefore owns it.
        return new QLabel(QString::fromUtf8(kSendAudioWindowText), parent);
    });
}

}  // namespace vtl::sendaudio
