#pragma once
// The host around one pane's control: the control's widget fills it, a
// transparent layer above takes the clicks, double-clicks, right clicks,
// dropped channel items and drags of the pane, and the message window covers
// the pane while its connection is lost.

#include <QWidget>

#include "manager/ui/drag_formats.h"

class QLabel;

namespace vtl::manager::ui {

class PaneFrame final : public QWidget {
    Q_OBJECT

  public:
    PaneFrame(int slot, QWidget* parent);

    int slot() const { return slot_; }
    // The control's widget, filling the pane.
    void setControlWidget(QWidget* widget);
    QWidget* controlWidget() const { return control_; }
    // The message window over `area` (pane coordinates); empty text hides it.
    void showMessage(const QString& text, const QRect& area);
    QString message() const;
    // The layer that takes the pane's mouse input and drops.
    QWidget* inputLayer() const { return input_; }
    // Whether a drag of this pane may start (it runs).
    void setDraggable(bool draggable) { draggable_ = draggable; }

  signals:
    void clicked(int slot);
    void doubleClicked(int slot);
    void menuRequested(int slot, const QPoint& globalPos);
    void channelDropped(int slot, int nodePosition, int channel);
    void messageClicked(int slot);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    const int slot_;
    QWidget* control_ = nullptr;
    QWidget* input_;
    QLabel* message_;
    QPoint pressPos_;
    bool pressed_ = false;
    bool draggable_ = false;
};

}  // namespace vtl::manager::ui
