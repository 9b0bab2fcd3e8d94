#pragma once
// The plots of a measurement, painted with QPainter: the frequency response
// on a logarithmic axis with a cursor, the impulse response, the harmonics,
// the distortion across the band, the phase and the group delay. Each
// paints into any rectangle of any painter, so the window, the PNG and the
// SVG show the same. Other measurements may be drawn over the current one,
// each in a colour of its own.
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <vector>

#include "measure/Analysis.h"

class QPainter;

namespace orv {

// The colour that stands for a channel in every plot.
QColor ChannelColour(size_t channel);

// Another measurement drawn over the current one; its second channel dashed.
struct TTrace {
    QString Name;
    QColor Colour;
    const measure::Analysis* Result = nullptr;  // stays the caller's
};

// What a plot shows.
struct TPlotInput {
    const measure::Analysis* Current = nullptr;  // nullptr: no measurement yet
    std::vector<TTrace> Overlays;
    // The name of the measurement the responses are shown relative to;
    // empty when they are absolute.
    QString Reference;
};

// Nothing to show paints an empty frame.
void PaintResponse(QPainter& painter, const QRectF& rect, const TPlotInput& input);
void PaintImpulse(QPainter& painter, const QRectF& rect, const TPlotInput& input);
void PaintHarmonics(QPainter& painter, const QRectF& rect, const TPlotInput& input);
// The 2nd to 5th harmonics and THD of the first channel against the
// fundamental's frequency; a harmonic below the noise as its bound, dotted.
void PaintDistortion(QPainter& painter, const QRectF& rect, const TPlotInput& input);
void PaintPhase(QPainter& painter, const QRectF& rect, const TPlotInput& input);
void PaintUnwrappedPhase(QPainter& painter, const QRectF& rect, const TPlotInput& input);
void PaintGroupDelay(QPainter& painter, const QRectF& rect, const TPlotInput& input);
// All of them as they are exported: the caption's lines on top, then the
// response, then the impulse response, the harmonics, the distortion and
// the group delay below it.
void PaintPlots(QPainter& painter, const QRectF& rect, const TPlotInput& input, const QStringList& caption);

class TPlot : public QWidget {
    Q_OBJECT
public:
    using Painter = void (*)(QPainter&, const QRectF&, const TPlotInput&);
    TPlot(Painter paint, QWidget* parent);
    // The analysis stays the caller's; nullptr shows an empty plot.
    void SetAnalysis(const measure::Analysis* analysis);
    void SetInput(TPlotInput input);
    const TPlotInput& Input() const { return input_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    TPlotInput input_;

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
