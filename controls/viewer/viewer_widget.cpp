// The view control's window: the kit's controller widget with the view
// control's about box.

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/common/controller_widget.h"
#include "controls/viewer/viewer_control.h"

namespace vtl::viewer {

std::unique_ptr<com::WindowSlot> makeViewerWindowSlot(ViewerControl* control) {
    return control::makeControllerWindowSlot(control, [](QWidget* parent) {
        QDialog box(parent);
        box.setWindowTitle(QStringLiteral("About OrvViewerCtrl"));
        box.resize(475, 320);
        auto* layout = new QVBoxLayout(&box);
        layout->addWidget(
            new QLabel(QStringLiteral("OrvViewerCtrl ActiveX Control, Version 1.0.0.1")));
        box.exec();
    });
}

}  // namespace vtl::viewer
