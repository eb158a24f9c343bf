/*
 * Draws the storage bar and lays it out above a row of drive name, percentage and free-space
 * labels. StorageGauge::setState passes the bar's numbers on and puts the three texts into the
 * labels as given.
 */
#include "manager/ui/storage_gauge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vtl::manager::ui {

StorageBar::StorageBar(QWidget* parent) : QWidget(parent) {
    setMinimumSize(40, 10);
}

void StorageBar::setState(uint64_t rangeMb, uint64_t valueMb, bool red, bool known) {
    range_ = rangeMb;
    // The value is clamped to the range, so the filled part never runs past the bar's width.
    value_ = std::min(valueMb, rangeMb);
    red_ = red;
    known_ = known;
    // This only schedules a repaint; drawing happens in paintEvent.
    update();
}

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // An unknown state or a zero range leaves only the grey background and avoids dividing by
    // zero.
    if (!known_ || range_ == 0) return;
    // In floating point: a drive of many terabytes overflows width × megabytes.
    const int filled = int(double(width()) * double(value_) / double(range_));
    // For example, a bar 120 pixels wide with 250 of 1000 MB used fills 30 pixels from the left.
    painter.fillRect(QRect(0, 0, filled, height()), red_ ? kFull : kNormal);
}

StorageGauge::StorageGauge(const TextLookup& texts, QWidget* parent)
    : QWidget(parent),
      bar_(new StorageBar(this)),
      percent_(new QLabel(this)),
      drive_(new QLabel(this)),
      free_(new QLabel(this)) {
    bar_->setToolTip(QString::fromStdString(texts.text(texts::kStorageGaugeTip)));
    percent_->setToolTip(QString::fromStdString(texts.text(texts::kStoragePercentTip)));
    percent_->setAlignment(Qt::AlignCenter);
    drive_->setAlignment(Qt::AlignCenter);
    free_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* textsRow = new QHBoxLayout;
    textsRow->setContentsMargins(0, 0, 0, 0);
    textsRow->addWidget(drive_);
    textsRow->addWidget(percent_);
    textsRow->addWidget(free_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(bar_);
    layout->addLayout(textsRow);
}

void StorageGauge::setState(const GaugeState& state) {
    bar_->setState(state.rangeMb, state.valueMb, state.red, state.known);
    percent_->setText(QString::fromStdString(state.percentText));
    drive_->setText(QString::fromStdString(state.driveName));
    free_->setText(QString::fromStdString(state.freeText));
}

}  // namespace vtl::manager::ui
