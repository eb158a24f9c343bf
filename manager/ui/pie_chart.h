#pragma once
// The disk-space pie chart ("PIE_CHART_CTRL") of the recording dialogs: a
// circle in the base colour, one wedge per segment clockwise from the start
// angle, the percentage inside every wedge wider than 25 degrees, a legend
// entry per labelled segment at the right edge and an optional title at the
// top left. Which segments it shows is the dialog's choice.

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace vtl::manager::ui {

class PieChart : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "PIE_CHART_CTRL";
    static constexpr double kPercentFromDegrees = 25.0;

    struct Segment {
        double degrees = 0;
        QColor fill;
        QColor textColour;
        QString label;
    };

    explicit PieChart(QWidget* parent = nullptr);

    void setBaseColour(const QColor& colour);
    // Degrees counter-clockwise from three o'clock, as on a compass rose
    // turned for screens; 90 starts at twelve o'clock.
    void setStartAngle(double degrees);
    void setTitle(const QString& title);
    void setSegments(std::vector<Segment> segments);
    const std::vector<Segment>& segments() const { return segments_; }

    // Where the circle is drawn (for callers that place texts around it).
    QRectF circleRect() const;
    // The percentage text of a segment ("%.0f%%"), empty at 25 degrees or less.
    static QString percentText(double degrees);

    QSize sizeHint() const override { return {220, 140}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int legendWidth() const;

    QColor base_{Qt::white};
    double startAngle_ = 90;
    QString title_;
    std::vector<Segment> segments_;
};

}  // namespace vtl::manager::ui
