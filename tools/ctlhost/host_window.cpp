/*
 * Lays out a fixed columns × rows grid of plain frames, each with a margin-free vertical layout
 * that a control's widget can fill. Cells are found again by row-major index.
 */
#include "tools/ctlhost/host_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

namespace vtl::ctlhost {

constexpr int kCellWidth = 320, kCellHeight = 240;

HostWindow::HostWindow(int columns, int rows) : grid_(new QGridLayout(this)), columns_(columns) {
    setWindowTitle("Vantrel control host");
    grid_->setContentsMargins(2, 2, 2, 2);
    grid_->setSpacing(2);
    for (int i = 0; i < columns * rows; ++i) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::NoFrame);
        frame->setMinimumSize(kCellWidth / 4, kCellHeight / 4);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        grid_->addWidget(frame, i / columns, i % columns);
    }
    // Sizes the window at 320×240 per cell plus the 2-pixel margin on each side, so 2x1 gives
    // 644×244.
    resize(columns * kCellWidth + 4, rows * kCellHeight + 4);
}

QWidget* HostWindow::cell(int index) {
    // Row-major: with 2 columns, index 3 is row 1, column 1. An index beyond the grid finds no
    // item and yields null.
    QLayoutItem* item = grid_->itemAtPosition(index / columns_, index % columns_);
    return item ? item->widget() : nullptr;
}

}  // namespace vtl::ctlhost
