#pragma once
// The host's window: one framed cell per control in a grid.

#include <QWidget>

class QGridLayout;

namespace vtl::ctlhost {

class HostWindow final : public QWidget {
  public:
    HostWindow(int columns, int rows);
    // The frame of cell `index` (row by row), ready for a control's window.
    QWidget* cell(int index);

  private:
    QGridLayout* grid_;
    const int columns_;
};

}  // namespace vtl::ctlhost
