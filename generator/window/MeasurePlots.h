#pragma once
// The plots of a measurement, painted with QPainter: the frequency response
// on a logarithmic axis with a cursor, the impulse response and the
// harmonics. Each paints into any rectangle of any painter, so the window,
// the PNG and the SVG show the same.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstddef>

#include "measure/Analysis.h"

class QPainter;

namespace orv {

// The colour that stands for a channel in every plot.
QColor ChannelColour(size_t channel);

// Nothing to show (no measurement yet) paints an empty frame.
void PaintResponse(QPainter& painter, const QRectF& rect, const measure::Analysis* analysis);
void PaintImpulse(QPainter& painter, const QRectF& rect, const measure::Analysis* analysis);
void PaintHarmonics(QPainter& painter, const QRectF& rect, const measure::Analysis* analysis);
// All three, as they are exported: the response on top, the impulse
// response and the harmonics side by side below it.
void PaintPlots(QPainter& painter, const QRectF& rect, const measure::Analysis* analysis);

class TPlot : public QWidget {
    Q_OBJECT
public:
    using Painter = void (*)(QPainter&, const QRectF&, const measure::Analysis*);
    TPlot(Painter paint, QWidget* parent);
    // The analysis stays the caller's; nullptr shows an empty plot.
    void SetAnalysis(const measure::Analysis* analysis);

protected:
    void paintEvent(QPaintEvent* event) override;
    const measure::Analysis* analysis_ = nullptr;

private:
    Painter paint_;
};

// The response with a cursor that follows the mouse.
class TResponsePlot : public TPlot {
    Q_OBJECT
public:
    explicit TResponsePlot(QWidget* parent);
    // The frequency under a position of the widget, and back; 0 and NaN
    // without a response.
    double HzAt(double x) const;
    double XOf(double hz) const;

signals:
    // What the cursor reads, empty once it has left the response.
    void CursorMoved(const QString& readout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double cursorX_ = -1.0;
};

}  // namespace orv
