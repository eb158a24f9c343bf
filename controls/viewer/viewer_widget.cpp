#include "controls/viewer/viewer_widget.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/common/desktop_inhibitor.h"
#include "controls/viewer/viewer_control.h"
#include "platform/qt/control_widget.h"
#include "platform/qt/ui_thread.h"

namespace vtl::viewer {

std::unique_ptr<com::WindowSlot> makeViewerWindowSlot(ViewerControl* control) {
    // Before the first controller takes the screen-saver guard.
    control::installDesktopInhibitor();
    return std::make_unique<qt::WidgetSlot>([control](QWidget* parent) -> QWidget* {
        auto* widget = new ViewerWidget(control, parent);
        if (!widget->created()) {
            delete widget;
            return nullptr;
        }
        return widget;
    });
}

ViewerWidget::ViewerWidget(ViewerControl* control, QWidget* parent)
    : ControlWidget(parent, control->controller().events()),
      control_(control),
      controller_(control->controller()) {
    created_ = controller_.createWindow(qt::uiPoster(), this);
}

ViewerWidget::~ViewerWidget() {
    controller_.detachSurface();
    // Our own children are gone before the control may be released below.
}

void ViewerWidget::showAboutBox() {
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("About OrvViewerCtrl"));
    box.resize(475, 320);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(QStringLiteral("OrvViewerCtrl ActiveX Control, Version 1.0.0.1")));
    box.exec();
}

void ViewerWidget::keyReleased(int key) {
    controller_.keyReleased(key);
}

void ViewerWidget::sizeChanged() {
    controller_.sizeChanged();
}

}  // namespace vtl::viewer
