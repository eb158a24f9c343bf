#pragma once
// The storage display of the main window: a bar from 0 to the drive's total
// megabytes filled up to the used ones (red while the drive counts as full
// or runs out of room, yellow otherwise, on grey), the used percentage, the
// drive name and the free-space text. The window feeds it the storage
// monitor's gauge after every check.

#include <QWidget>

#include "manager/core/storage_monitor.h"

class QLabel;

namespace vtl::manager::ui {

class StorageBar : public QWidget {
    Q_OBJECT

  public:
    static inline const QColor kFull{255, 0, 0};
    static inline const QColor kNormal{255, 253, 0};
    static inline const QColor kBackground{125, 125, 125};

    explicit StorageBar(QWidget* parent = nullptr);
    void setState(uint64_t rangeMb, uint64_t valueMb, bool red, bool known);
    QSize sizeHint() const override { return {120, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    uint64_t range_ = 0;
    uint64_t value_ = 0;
    bool red_ = false;
    bool known_ = false;
};

class StorageGauge : public QWidget {
    Q_OBJECT

  public:
    explicit StorageGauge(const TextLookup& texts, QWidget* parent = nullptr);

    void setState(const GaugeState& state);

    StorageBar* bar() const { return bar_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* driveLabel() const { return drive_; }
    QLabel* freeLabel() const { return free_; }

  private:
    StorageBar* bar_;
    QLabel* percent_;
    QLabel* drive_;
    QLabel* free_;
};

}  // namespace vtl::manager::ui
