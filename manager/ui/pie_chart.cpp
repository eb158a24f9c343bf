/*
 * Paints a pie chart: a base-coloured disc, clockwise wedges from a start angle with a percentage
 * label in each wide enough, a legend of the labelled segments along the right edge, and an
 * optional title at the top left. Each setter stores its value and calls update(), so all the
 * layout work happens in paintEvent. circleRect and the legend pass both use legendWidth, which
 * keeps the disc and the legend from overlapping.
 */
#include "manager/ui/pie_chart.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace vtl::manager::ui {
namespace {

QFont arial(int pixelHeight) {
    QFont font("Arial");
    font.setPixelSize(pixelHeight);
    return font;
}
const QFont& titleFont() {
    // The fonts are built once, on first use, and shared by every chart.
    static const QFont font = arial(15);
    return font;
}
const QFont& textFont() {
    static const QFont font = arial(13);
    return font;
}
constexpr int kMargin = 4;
constexpr int kLegendBox = 10;

}  // namespace

PieChart::PieChart(QWidget* parent) : QWidget(parent) {
    setObjectName(kClassName);
}

void PieChart::setBaseColour(const QColor& colour) {
    base_ = colour;
    update();
}

void PieChart::setStartAngle(double degrees) {
    startAngle_ = degrees;
    update();
}

void PieChart::setTitle(const QString& title) {
    title_ = title;
    update();
}

void PieChart::setSegments(std::vector<Segment> segments) {
    segments_ = std::move(segments);
    update();
}

QString PieChart::percentText(double degrees) {
    // A segment of 90 degrees gives "25%"; a segment at or below the threshold gets no label at
    // all.
    if (degrees <= kPercentFromDegrees) return {};
    return QString::asprintf("%.0f%%", degrees * 100.0 / 360.0);
}

int PieChart::legendWidth() const {
    const QFontMetrics metrics(textFont());
    int widest = 0;
    for (const Segment& segment : segments_)
        if (!segment.label.isEmpty())
            widest = std::max(widest, metrics.horizontalAdvance(segment.label));
    // The legend takes the widest label plus the box and three margins (widest + 22); with no
    // labelled segment it takes no room.
    return widest == 0 ? 0 : widest + kLegendBox + 3 * kMargin;
}

QRectF PieChart::circleRect() const {
    const int top = title_.isEmpty() ? kMargin : QFontMetrics(titleFont()).height() + kMargin;
    const int width = std::max(0, this->width() - legendWidth() - 2 * kMargin);
    const int height = std::max(0, this->height() - top - kMargin);
    const int side = std::min(width, height);
    // Example: 200x120 with no title and no legend gives a 192x112 area, a side of 112, and a
    // square at (44, 4).
    return QRectF(kMargin + (width - side) / 2.0, top + (height - side) / 2.0, side, side);
}

void PieChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(base_);
    // Any part of the circle that the segments do not cover stays in the base colour.
    painter.drawEllipse(circle);

    // Qt counts angles counter-clockwise in sixteenths of a degree: a
    // clockwise wedge has a negative span.
    double at = startAngle_;
    painter.setFont(textFont());
    for (const Segment& segment : segments_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(segment.fill);
        painter.drawPie(circle, int(std::lround(at * 16)), -int(std::lround(segment.degrees * 16)));
        const QString percent = percentText(segment.degrees);
        if (!percent.isEmpty()) {
            // The bisector of the wedge, in radians, measured counter-clockwise from three
            // o'clock; e.g. starting at 90 with a 90-degree segment gives 45 degrees, up and to
            // the right.
            const double middle = (at - segment.degrees / 2) * std::numbers::pi / 180.0;
            const double reach = circle.width() / 2 * 0.6;
            const QPointF centre =
                circle.center() + QPointF(std::cos(middle) * reach, -std::sin(middle) * reach);
            QRectF box(0, 0, 44, 16);
            box.moveCenter(centre);
            painter.setPen(segment.textColour);
            painter.drawText(box, Qt::AlignCenter, percent);
        }
        // Each wedge starts where the previous one ended, so the segments run clockwise around the
        // disc.
        at -= segment.degrees;
    }

    // The legend, one text line apart, at the right edge.
    const QFontMetrics metrics(textFont());
    const int legendLeft = width() - legendWidth() + kMargin;
    int line = 0;
    for (const Segment& segment : segments_) {
        if (segment.label.isEmpty()) continue;
        // Unlabelled segments are skipped without taking a line, so legend rows are packed
        // tightly.
        const int y = kMargin + line * metrics.height();
        painter.setPen(Qt::black);
        painter.setBrush(segment.fill);
        painter.drawRect(
            QRect(legendLeft, y + (metrics.height() - kLegendBox) / 2, kLegendBox, kLegendBox));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(legendLeft + kLegendBox + kMargin, y + metrics.ascent()),
                         segment.label);
        ++line;
    }

    if (!title_.isEmpty()) {
        painter.setFont(titleFont());
        painter.setPen(palette().color(QPalette::WindowText));
        // The title is drawn last, with its baseline one ascent down from the top, inside the band
        // circleRect leaves above the disc.
        painter.drawText(QPoint(kMargin, QFontMetrics(titleFont()).ascent()), title_);
    }
}

}  // namespace vtl::manager::ui
