/*
 * Paints the caption bar. The whole bar is drawn into an off-screen pixmap and then copied to the
 * widget in one draw: the button colour, the caption text at the bar's height, and the status
 * cells when they are shown. setCaption stores the state and schedules a repaint. The bar starts
 * hidden and lets mouse input through, so its owner must show, place and raise it.
 */
#include "controls/common/caption_bar.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace vtl::control {
namespace {

// Unpacks 0xRRGGBB. For example, 0x00FF8000 gives red 255, green 128 and blue 0; bits above the
// lowest 24 are ignored.
QColor rgb(uint32_t value) {
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

}  // namespace

CaptionBar::CaptionBar(QWidget* parent) : QWidget(parent) {
    // Qt skips erasing the background, which works because paintEvent covers every pixel with the
    // pixmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse input goes to the control below, as over the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Stays hidden until the owner shows it for a caption that is meant to be shown.
    hide();
}

void CaptionBar::setCaption(const CaptionState& caption) {
    caption_ = caption;
    update();
}

QFont CaptionBar::captionFont(int pixelHeight) {
    QFont font;
    // The exact family is used when it is installed; otherwise Qt picks the first serif fallback
    // it has.
    if (QFontDatabase::families().contains(QStringLiteral("TIMESBD"))) {
        font.setFamily(QStringLiteral("TIMESBD"));
    } else {
        font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                          QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    }
    font.setWeight(QFont::Bold);
    // The text is as tall as the bar in pixels, clamped to at least 1 because Qt rejects pixel
    // sizes below 1.
    font.setPixelSize(std::max(1, pixelHeight));
    return font;
}

void CaptionBar::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    // A zero-sized widget would give a null pixmap, so there is nothing to paint.
    if (w <= 0 || h <= 0) return;
    QPixmap buffer(w, h);
    {
        QPainter painter(&buffer);
        painter.fillRect(0, 0, w, h, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setFont(captionFont(h));
        // The text starts two pixels in from the left and is centred vertically; the cells drawn
        // afterwards cover any text that runs under them on the right.
        painter.drawText(QRect(2, 0, w - 2, h), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(caption_.text));
        if (caption_.cellsShown) drawCells(painter, h);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CaptionBar::drawCells(QPainter& painter, int h) {
    // Cells are half the bar high and as wide; a one-pixel black line frames each.
    const int cell = std::max(2, h / 2);
    const int columns = hasFourChannels(caption_.model) ? 4 : 1;
    // Leaves room for the channel columns plus one digital-input column at the right edge. For
    // example, with h 20, cell 10 and four channels, x starts at w - 50; with one channel it
    // starts at w - 20.
    int x = width() - (columns + 1) * cell;
    painter.setPen(Qt::black);
    for (int ch = 0; ch < columns; ++ch, x += cell) {
        painter.fillRect(x, 0, cell, cell, rgb(motionCellColour(caption_.motion[ch])));
        painter.fillRect(x, cell, cell, h - cell, rgb(noSignalCellColour(caption_.noSignal[ch])));
        // A one-pixel pen draws one pixel past the rectangle, so cell - 1 keeps the frame inside
        // the cell.
        painter.drawRect(x, 0, cell - 1, cell - 1);
        painter.drawRect(x, cell, cell - 1, h - cell - 1);
    }
    // After the loop, x is just right of the last channel column, and the digital-input cell takes
    // the full bar height.
    painter.fillRect(x, 0, cell, h, rgb(digitalInputCellColour(caption_.digitalInput)));
    painter.drawRect(x, 0, cell - 1, h - 1);
}

}  // namespace vtl::control
