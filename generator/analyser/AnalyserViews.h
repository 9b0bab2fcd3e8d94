#pragma once
// The Analyser's pictures, drawn with QPainter from the latest frame: the
// spectrum with its cursor and harmonic markers, the oscilloscope and the
// level meters. Each draws into any painter, so that an export draws the
// same picture as the screen.
#include <QFont>
#include <QMarginsF>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "generator/analyser/LiveAnalysis.h"

namespace orv::analyser {

// The spectrum's scales: frequency across, dBFS up.
struct SpectrumScale {
    QRectF Plot;  // where the traces go
    bool Logarithmic = true;
    double LowHz = 20.0;
    double HighHz = 24000.0;
    double TopDb = 0.0;
    double BottomDb = -160.0;

    double XOfHz(double hz) const;
    double HzOfX(double x) const;
    double YOfDb(double db) const;
    double DbOfY(double y) const;
    bool operator==(const SpectrumScale&) const = default;
};

// A pixel column of the spectrum over bins k0 to k1 (fractional, k0 < k1):
// the mean power of its bins, which the spectrum is drawn at so that noise
// shows at its level however many bins a column spans, and the highest,
// which the peak trace is drawn at.
struct ColumnPower {
    float Mean = 0.0f;
    float Peak = 0.0f;
};
ColumnPower ColumnOf(const std::vector<float>& power, double k0, double k1);

// The parts of a line within clip, as lines: a picture's painter (an SVG
// drawing's) may not clip.
std::vector<QPolygonF> ClippedLines(const QPolygonF& line, const QRectF& clip);

// The colour of a channel's trace, and the lighter one of its peak trace.
QColor ChannelColour(size_t channel);
QColor PeakColour(size_t channel);

// Where lines drawn with a one-pixel pen may colour, within clip: the
// lines' extent in columns a few pixels wide.
QRegion LinesRegion(const std::vector<QPolygonF>& lines, const QRectF& clip);

// A view drawn from the latest frame, into its window or any painter. Its
// still part (background, grid, scales) changes only with the size and
// StillKey: on the screen it is drawn once into a picture of its own, and
// each frame draws its live part over that, repainting on the screen only
// where the frame before or this one draw their live parts, and leaving
// alone what this frame draws just as the one before did.
class TFrameView : public QWidget {
public:
    explicit TFrameView(QWidget* parent = nullptr);
    void SetFrame(std::shared_ptr<const LiveFrame> frame);
    void Paint(QPainter& painter, const QRectF& area) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void FrameChanged() {}
    virtual void PaintStill(QPainter& painter, const QRectF& area) const = 0;
    virtual void PaintLive(QPainter& painter, const QRectF& area) const = 0;
    // What the still part depends on besides the size.
    virtual QString StillKey() const { return {}; }
    // Where the live part of the current frame may draw within area (the
    // view's rectangle), but for what it draws just as the frame before did.
    virtual QRegion LiveRegion(const QRectF& area) const = 0;
    // Whether the current frame's live part is drawn just as the frame
    // before's: then the view is left as it is.
    virtual bool Steady() const { return false; }

    std::shared_ptr<const LiveFrame> frame_;

private:
    // What the still part depends on besides the size, the font included.
    struct Look {
        QFont Font;
        QString Key;
        bool operator==(const Look&) const = default;
    };
    Look LookNow() const { return {font(), StillKey()}; }

    QPixmap still_;
    Look stillLook_;
    // Where the latest frame draws its live part, for the size and look it
    // was found with.
    QRegion live_;
    QSize liveSize_;
    Look liveLook_;
};

class TSpectrumView : public TFrameView {
    Q_OBJECT
public:
    explicit TSpectrumView(QWidget* parent = nullptr);
    void SetLogarithmic(bool logarithmic);
    bool Logarithmic() const { return logarithmic_; }
    // Levels as a density, dBFS/Hz of the RMS, rather than dBFS per bin.
    void SetDensity(bool density);
    bool Density() const { return density_; }
    // What the level axis shows.
    QString LevelUnit() const;
    // The scales as they are drawn in a picture of `size`.
    SpectrumScale ScaleIn(const QRectF& area) const;
    // What the cursor reads at frequency hz: the nearest bin's frequency
    // and level per channel; nothing without a frame.
    std::optional<QString> Readout(double hz) const;

signals:
    void CursorMoved(const QString& readout);

protected:
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void FrameChanged() override;
    // The grid and its labels.
    void PaintStill(QPainter& painter, const QRectF& area) const override;
    // The traces, the markers and the cursor.
    void PaintLive(QPainter& painter, const QRectF& area) const override;
    QString StillKey() const override;
    QRegion LiveRegion(const QRectF& area) const override;

private:
    // The traces' lines as drawn with scale s: one point per pixel column.
    std::vector<QPolygonF> Traces(const SpectrumScale& s) const;
    std::vector<QPolygonF> MakeTraces(const SpectrumScale& s) const;
    // Where the markers of the harmonics go.
    std::vector<QRectF> MarkerRects(const SpectrumScale& s) const;

    // What a bin's power in dB gains on the axis: nothing per bin.
    double LevelOffsetDb() const;

    bool logarithmic_ = true;
    bool density_ = false;
    std::optional<double> cursorHz_;
    QMarginsF margins_;                    // around the plot, for its labels in the view's font
    std::array<QStaticText, 10> markers_;  // "F", "2" ... "10"
    // The lines of a frame on the screen, made once for its repaint's
    // region and its painting.
    std::shared_ptr<const LiveFrame> tracesFrame_;
    SpectrumScale tracesScale_;
    std::vector<QPolygonF> traces_;
    // The markers of that frame, and where they and those of the frame
    // before lie when they moved.
    std::vector<QRectF> markerRects_;
    QRegion movedMarkers_;
};

class TScopeView : public TFrameView {
public:
    explicit TScopeView(QWidget* parent = nullptr);

protected:
    void FrameChanged() override;
    void PaintStill(QPainter& painter, const QRectF& area) const override;
    void PaintLive(QPainter& painter, const QRectF& area) const override;
    QRegion LiveRegion(const QRectF& area) const override;

private:
    // The traces' lines in plot: at most a few points per pixel column.
    std::vector<QPolygonF> Traces(const QRectF& plot) const;
    std::vector<QPolygonF> MakeTraces(const QRectF& plot) const;
    QRectF CaptionRect(const QRectF& area) const;

    QStaticText caption_;         // laid out once per text
    bool captionChanged_ = true;  // with the latest frame
    // The lines of a frame on the screen, made once for its repaint's
    // region and its painting.
    std::shared_ptr<const LiveFrame> tracesFrame_;
    QRectF tracesPlot_;
    std::vector<QPolygonF> traces_;
};

class TLevelMeters : public TFrameView {
public:
    explicit TLevelMeters(QWidget* parent = nullptr);

protected:
    void PaintStill(QPainter& painter, const QRectF& area) const override;
    void changeEvent(QEvent* event) override;
    void FrameChanged() override;
    void PaintLive(QPainter& painter, const QRectF& area) const override;
    QString StillKey() const override;
    QRegion LiveRegion(const QRectF& area) const override;
    bool Steady() const override { return steady_; }

private:
    double scaleWidth_ = 0.0;  // room for the scale's labels, in the view's font
    // Laid out once per text: the figures under each bar (its number, peak
    // and RMS) and the clip light's.
    std::vector<std::array<QStaticText, 3>> figures_;
    QStaticText clipText_;
    // Where the frame's bars end and lines lie, and its clip lights, in the
    // view; steady_ when they and the figures are those of the frame before.
    std::vector<double> marks_;
    bool steady_ = false;
};

// The text of a level, "-20.0" or "-inf" below the floor.
QString LevelText(double dbfs, int decimals);

}  // namespace orv::analyser
