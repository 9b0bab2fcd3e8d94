/*
 * Draws the Measure window's three plots of a measure::Analysis: frequency response on a
 * logarithmic Hz axis, impulse response against milliseconds, and one group of bars per harmonic.
 * Each Paint function takes a painter, a rectangle and an analysis that may be null; when it is
 * null, the function still draws the frame, grid and labels over default ranges. The functions
 * share DataArea for the margins, ValueGrid and TickStep for the value axis, Curves for
 * per-channel lines and Legend for the boxed key. PaintPlots tiles all three into one rectangle,
 * and TPlot calls a single one from paintEvent. TResponsePlot adds a hover cursor whose frequency
 * comes from inverting the same log mapping.
 */
#include "generator/window/MeasurePlots.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "measure/Report.h"

namespace orv {

namespace {

using measure::Analysis;

// kGrid is used for grid lines under the data; kAxis for frames, labels, text and the cursor.
const QColor kGrid(220, 220, 220);
const QColor kAxis(90, 90, 90);

// The room for the title above and the axis labels left of and below the data.
QRectF DataArea(const QRectF& rect, const QFontMetricsF& metrics) {
    const qreal line = metrics.height();
    // The left margin is the width of "-100.0" plus 8 px, room for the value labels; the top
    // leaves 1.6 lines for the title, and the bottom 2.8 lines for the tick labels and the unit
    // line below them.
    return rect.adjusted(metrics.horizontalAdvance(QStringLiteral("-100.0")) + 8, line * 1.6, -12, -line * 2.8);
}

QString ChannelName(size_t channel) {
    return QStringLiteral("Channel %1").arg(channel + 1);
}

void Frame(QPainter& painter, const QRectF& rect, const QRectF& area, const QString& title) {
    // The whole rect is filled white first, so each plot covers whatever was painted there before.
    painter.fillRect(rect, Qt::white);
    painter.setPen(kAxis);
    painter.drawRect(area);
    painter.drawText(QRectF(area.left(), rect.top(), area.width(), area.top() - rect.top()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
}

// Steps of 1, 2 or 5 times a power of ten giving at most `most` steps.
double TickStep(double span, int most) {
    // Example: a span of 25 with most 8 gives rough 3.125 and decade 1; the first of 1, 2, 5, 10
    // not below 3.125 is 5, so 5 steps.
    const double rough = span / most;
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= rough) return m * decade;
    return 10.0 * decade;
}

// Horizontal grid lines with their labels left of the area, for values
// from low to high mapped bottom to top.
void ValueGrid(QPainter& painter, const QRectF& area, double low, double high, int most) {
    const double step = TickStep(high - low, most);
    const QFontMetricsF metrics(painter.font());
    // Starts at the first multiple of step at or above low; the tiny slack still gives high its
    // line when repeated addition has rounded just past it.
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
        const qreal y = area.bottom() - (v - low) / (high - low) * area.height();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(kAxis);
        // Values within a billionth of a step of zero print as 0, so accumulated error never shows
        // as something like 1e-15.
        const QString label = QString::number(std::fabs(v) < step * 1e-9 ? 0.0 : v, 'g', 6);
        // The label box is 200 px wide and ends 4 px left of the area, right-aligned into the
        // margin that DataArea leaves.
        painter.drawText(QRectF(area.left() - 200 - 4, y - metrics.height() / 2, 200, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

// One line per channel in its colour, on a white box inside the data area
// at the given place, where the data seldom lies.
void Legend(QPainter& painter, const QRectF& area, const QStringList& entries, Qt::Alignment where) {
    const QFontMetricsF metrics(painter.font());
    const qreal line = metrics.height();
    const qreal mark = line * 0.7;
    qreal width = 0;
    for (const QString& e : entries) width = std::max(width, metrics.horizontalAdvance(e));
    // The width fits the longest entry plus the colour mark and 16 px of padding; the height is
    // one line per entry plus 8.
    QRectF box(0, 0, width + mark + 16, line * static_cast<qreal>(entries.size()) + 8);
    const QPointF inset(6, 6);
    // Right takes precedence over centre and centre over left; vertically it is bottom, otherwise
    // top. Each is 6 px inside the area.
    if (where & Qt::AlignRight)
        box.moveRight(area.right() - inset.x());
    else if (where & Qt::AlignHCenter)
        box.moveLeft(area.center().x() - box.width() / 2);
    else
        box.moveLeft(area.left() + inset.x());
    if (where & Qt::AlignBottom)
        box.moveBottom(area.bottom() - inset.y());
    else
        box.moveTop(area.top() + inset.y());
    // The white is slightly translucent, so curves passing under the box stay faintly visible.
    painter.fillRect(box, QColor(255, 255, 255, 220));
    for (qsizetype c = 0; c < entries.size(); ++c) {
        const QRectF row(box.left() + 4, box.top() + 4 + line * static_cast<qreal>(c), box.width() - 8, line);
        painter.fillRect(QRectF(row.left(), row.center().y() - mark / 2, mark, mark),
                         ChannelColour(static_cast<size_t>(c)));
        painter.setPen(kAxis);
        painter.drawText(row.adjusted(mark + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, entries[c]);
    }
}

struct FrequencyRange {
    // The default 20 Hz to 20 kHz axis applies when there is no analysis or channel 0 has fewer
    // than two response points.
    double From = 20.0;
    double To = 20000.0;
};

FrequencyRange RangeOf(const Analysis* a) {
    FrequencyRange r;
    if (!a || a->Channels.empty() || a->Channels[0].Response.size() < 2) return r;
    // The axis ends are channel 0's first and last response points; every channel is drawn against
    // them.
    r.From = a->Channels[0].Response.front().Hz;
    r.To = a->Channels[0].Response.back().Hz;
    return r;
}

double XOfHz(const QRectF& area, const FrequencyRange& r, double hz) {
    // Example: for a 20 to 20000 Hz range, 632.5 Hz gives log(31.6)/log(1000) ≈ 0.5, so it lands
    // halfway across.
    return area.left() + area.width() * std::log(hz / r.From) / std::log(r.To / r.From);
}

QString HzLabel(double hz) {
    // Example: 1500 prints as "1.5k", 200 as "200".
    return hz >= 1000.0 ? QString::number(hz / 1000.0, 'g', 4) + QStringLiteral("k") : QString::number(hz, 'g', 4);
}

QRectF ResponseArea(const QRectF& rect, const QFont& font) {
    // The one place the response area is computed, so HzAt, XOf and the cursor use the same
    // margins as PaintResponse.
    return DataArea(rect, QFontMetricsF(font));
}

}  // namespace

QColor ChannelColour(size_t channel) {
    // Channel 0 has its own colour; every other channel shares the second one.
    return channel == 0 ? QColor(31, 102, 180) : QColor(214, 60, 40);
}

namespace {

// One line per channel through its points, clipped to the area; two
// channels get a legend.
template <typename Count, typename PointOf>
void Curves(QPainter& painter, const QRectF& area, const measure::Analysis& a, qreal width,
            Qt::Alignment legend, Count count, PointOf pointOf) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping keeps lines that fall outside the value range, such as response points below the
    // clamped floor, from spilling into the margins.
    painter.setClipRect(area);
    QStringList names;
    for (size_t c = 0; c < a.Channels.size(); ++c) {
        QPainterPath path;
        // count gives each channel's number of points, and pointOf maps channel and index to
        // widget coordinates.
        for (size_t i = 0; i < count(c); ++i) {
            if (i == 0)
                path.moveTo(pointOf(c, i));
            else
                path.lineTo(pointOf(c, i));
        }
        painter.setPen(QPen(ChannelColour(c), width));
        painter.drawPath(path);
        names << ChannelName(c);
    }
    // Clipping is switched off before the legend so that it, and anything drawn later, is not cut.
    painter.setClipping(false);
    if (names.size() > 1) Legend(painter, area, names, legend);
}

}  // namespace

void PaintResponse(QPainter& painter, const QRectF& rect, const Analysis* a) {
    // save and restore keep this plot's pen, clip and render hints from leaking into the caller's
    // painter, which PaintPlots reuses for all three plots.
    painter.save();
    const QRectF area = ResponseArea(rect, painter.font());
    Frame(painter, rect, area, QStringLiteral("Frequency response (dB)"));
    const FrequencyRange range = RangeOf(a);
    double low = -20.0, high = 5.0;
    if (a && !a->Channels.empty()) {
        low = std::numeric_limits<double>::max();
        high = std::numeric_limits<double>::lowest();
        for (const measure::ChannelResult& r : a->Channels)
            for (const measure::ResponsePoint& p : r.Response) {
                low = std::min(low, p.Db);
                high = std::max(high, p.Db);
            }
        // low is still above high only when every channel's Response is empty.
        if (low > high) low = high = 0.0;
        // The top rounds up to a multiple of 5 with at least 1 dB of headroom. The bottom rounds
        // down the same way and is clamped so the span is 20 to 100 dB. Example: dB values from
        // -3.2 to 0.4 give high 5 and low -5, which the clamp moves to -15.
        high = 5.0 * std::ceil((high + 1.0) / 5.0);
        low = std::clamp(5.0 * std::floor((low - 1.0) / 5.0), high - 100.0, high - 20.0);
    }
    ValueGrid(painter, area, low, high, 8);
    const QFontMetricsF metrics(painter.font());
    // Grid lines fall at 1, 2 and 5 times each decade, starting from the decade that holds From;
    // the 0.1% slack keeps an end such as exactly 20 Hz from being dropped by rounding.
    for (double decade = std::pow(10.0, std::floor(std::log10(range.From))); decade <= range.To; decade *= 10.0) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double hz = m * decade;
            if (hz < range.From * 0.999 || hz > range.To * 1.001) continue;
            const qreal x = XOfHz(area, range, hz);
            painter.setPen(kGrid);
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            painter.setPen(kAxis);
            painter.drawText(QRectF(x - 40, area.bottom() + 2, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                             HzLabel(hz));
        }
    }
    painter.setPen(kAxis);
    painter.drawText(QRectF(area.left(), area.bottom() + metrics.height(), area.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("Hz"));
    // The frame is drawn again so the grid lines do not cover its edges.
    painter.drawRect(area);
    // The legend sits at the bottom centre.
    if (a)
        Curves(painter, area, *a, 1.5, Qt::AlignHCenter | Qt::AlignBottom,
               [&](size_t c) { return a->Channels[c].Response.size(); },
               [&](size_t c, size_t i) {
                   const measure::ResponsePoint& p = a->Channels[c].Response[i];
                   return QPointF(XOfHz(area, range, p.Hz), area.bottom() - (p.Db - low) / (high - low) * area.height());
               });
    painter.restore();
}

void PaintImpulse(QPainter& painter, const QRectF& rect, const Analysis* a) {
    painter.save();
    const QRectF area = DataArea(rect, QFontMetricsF(painter.font()));
    Frame(painter, rect, area, QStringLiteral("Impulse response"));
    // Defaults for an empty plot: -2 to 20 ms and a peak of 1.
    double first = -2.0, last = 20.0, peak = 1.0;
    if (a && !a->Channels.empty() && !a->Channels[0].Impulse.empty()) {
        first = a->Channels[0].ImpulseStartMs;
        // The time axis spans channel 0's samples. Example: at Rate 48000, 4801 samples starting
        // at -2 ms end at -2 + 1000·4800/48000 = 98 ms.
        last = first + 1000.0 * static_cast<double>(a->Channels[0].Impulse.size() - 1) / a->Rate;
        peak = 0.0;
        for (const measure::ChannelResult& r : a->Channels)
            for (const double v : r.Impulse) peak = std::max(peak, std::fabs(v));
        // The negated test catches both zero and NaN, so the scale never has zero height.
        if (!(peak > 0.0)) peak = 1.0;
    }
    // The scale is symmetric with 10% headroom, which keeps zero in the vertical middle.
    const double top = peak * 1.1;
    ValueGrid(painter, area, -top, top, 6);
    const QFontMetricsF metrics(painter.font());
    const double step = TickStep(last - first, 8);
    for (double ms = std::ceil(first / step) * step; ms <= last; ms += step) {
        const qreal x = area.left() + (ms - first) / (last - first) * area.width();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(kAxis);
        painter.drawText(QRectF(x - 40, area.bottom() + 2, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(std::fabs(ms) < step * 1e-9 ? 0.0 : ms, 'g', 6));
    }
    painter.drawText(QRectF(area.left(), area.bottom() + metrics.height(), area.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("ms from the peak"));
    painter.drawRect(area);
    if (a)
        Curves(painter, area, *a, 1.0, Qt::AlignRight | Qt::AlignTop,
               [&](size_t c) { return a->Channels[c].Impulse.size(); },
               [&](size_t c, size_t i) {
                   // Each channel starts at its own ImpulseStartMs but is placed on channel 0's ms
                   // axis.
                   const double ms = a->Channels[c].ImpulseStartMs + 1000.0 * static_cast<double>(i) / a->Rate;
                   return QPointF(area.left() + (ms - first) / (last - first) * area.width(),
                                  area.bottom() - (a->Channels[c].Impulse[i] + top) / (2.0 * top) * area.height());
               });
    painter.restore();
}

void PaintHarmonics(QPainter& painter, const QRectF& rect, const Analysis* a) {
    painter.save();
    const QRectF area = DataArea(rect, QFontMetricsF(painter.font()));
    const QString title = a ? QStringLiteral("Harmonics of %1 (dB)").arg(a->ReferenceHz >= 1000.0
                                                     ? QString::number(a->ReferenceHz / 1000.0, 'g', 4) + QStringLiteral(" kHz")
                                                     : QString::number(a->ReferenceHz, 'g', 4) + QStringLiteral(" Hz"))
                            : QStringLiteral("Harmonics (dB)");
    Frame(painter, rect, area, title);
    // The floor stays at -120 dB unless a harmonic comes within 10 dB of it; then it drops to the
    // next lower multiple of 20. Example: -125 dB gives 20·floor(-135/20) = -140.
    double low = -120.0;
    if (a)
        for (const measure::ChannelResult& r : a->Channels)
            for (const auto& h : r.HarmonicsDb)
                if (h) low = std::min(low, 20.0 * std::floor((*h - 10.0) / 20.0));
    ValueGrid(painter, area, low, 0.0, 6);
    const QFontMetricsF metrics(painter.font());
    constexpr int kCount = measure::kLastHarmonic - measure::kFirstHarmonic + 1;
    // Each harmonic gets an equal-width group; the bars fill 60% of it, split among the channels
    // and starting 20% in.
    const qreal group = area.width() / kCount;
    const size_t channels = a ? a->Channels.size() : 1;
    const qreal bar = group * 0.6 / static_cast<qreal>(std::max<size_t>(channels, 1));
    static const char* const kNames[kCount] = {"2nd", "3rd", "4th", "5th"};
    for (int k = 0; k < kCount; ++k) {
        const qreal left = area.left() + group * k;
        painter.setPen(kAxis);
        painter.drawText(QRectF(left, area.bottom() + 2, group, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         QString::fromLatin1(kNames[k]));
        if (!a) continue;
        for (size_t c = 0; c < channels; ++c) {
            const QRectF slot(left + group * 0.2 + bar * static_cast<qreal>(c), area.top(), bar, area.height());
            const auto& h = a->Channels[c].HarmonicsDb[static_cast<size_t>(k)];
            // A harmonic with no value is shown as "-" at the bottom of its slot.
            if (!h) {
                painter.setPen(kAxis);
                painter.drawText(slot.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("-"));
                continue;
            }
            // Values above 0 dB are capped at the top; the bar runs from y down to the bottom and
            // fills 90% of its slot, leaving a gap between neighbouring channels.
            const qreal y = area.bottom() - (std::min(*h, 0.0) - low) / -low * area.height();
            painter.fillRect(QRectF(slot.left(), y, slot.width() * 0.9, area.bottom() - y), ChannelColour(c));
        }
    }
    painter.setPen(kAxis);
    painter.drawRect(area);
    if (a) {
        // The highest harmonics stand lowest, so their corner stays free.
        QStringList entries;
        for (size_t c = 0; c < channels; ++c)
            entries << (channels > 1 ? ChannelName(c) + QStringLiteral(": ") : QString()) +
                           QStringLiteral("THD %1 %").arg(a->Channels[c].ThdPercent, 0, 'g', 4);
        Legend(painter, area, entries, Qt::AlignRight | Qt::AlignTop);
    }
    painter.restore();
}

void PaintPlots(QPainter& painter, const QRectF& rect, const Analysis* analysis) {
    // The response takes the top 60%; impulse and harmonics split the lower 40% side by side.
    const QRectF top(rect.left(), rect.top(), rect.width(), rect.height() * 0.6);
    const QRectF bottom(rect.left(), top.bottom(), rect.width(), rect.height() - top.height());
    PaintResponse(painter, top, analysis);
    PaintImpulse(painter, QRectF(bottom.left(), bottom.top(), bottom.width() / 2, bottom.height()), analysis);
    PaintHarmonics(painter, QRectF(bottom.center().x(), bottom.top(), bottom.width() / 2, bottom.height()), analysis);
}

TPlot::TPlot(Painter paint, QWidget* parent) : QWidget(parent), paint_(paint) {
    setMinimumSize(260, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Only the pointer is stored, and paintEvent reads it later, so the Analysis must stay alive for
// as long as it is shown.
void TPlot::SetAnalysis(const Analysis* analysis) {
    analysis_ = analysis;
    update();
}

void TPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_(painter, QRectF(rect()), analysis_);
}

TResponsePlot::TResponsePlot(QWidget* parent) : TPlot(&PaintResponse, parent) {
    // Mouse tracking delivers mouseMoveEvent without a button held, which the hover cursor needs.
    setMouseTracking(true);
    setMinimumSize(420, 220);
}

double TResponsePlot::HzAt(double x) const {
    if (!analysis_) return 0.0;
    const QRectF area = ResponseArea(QRectF(rect()), font());
    const FrequencyRange range = RangeOf(analysis_);
    // The inverse of XOfHz: the area's left edge gives From and the right edge gives To; it
    // returns 0 when there is no analysis.
    return range.From * std::pow(range.To / range.From, (x - area.left()) / area.width());
}

double TResponsePlot::XOf(double hz) const {
    // NaN tells the caller there is no axis yet.
    if (!analysis_) return std::numeric_limits<double>::quiet_NaN();
    return XOfHz(ResponseArea(QRectF(rect()), font()), RangeOf(analysis_), hz);
}

void TResponsePlot::paintEvent(QPaintEvent* event) {
    TPlot::paintEvent(event);
    const QRectF area = ResponseArea(QRectF(rect()), font());
    // A cursorX_ of -1, set on leave, falls outside the area and hides the dashed line.
    if (!analysis_ || cursorX_ < area.left() || cursorX_ > area.right()) return;
    // A second painter is opened after the base class's painter has been destroyed, so the cursor
    // is drawn over the finished plot.
    QPainter painter(this);
    painter.setPen(QPen(kAxis, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(cursorX_, area.top()), QPointF(cursorX_, area.bottom()));
}

void TResponsePlot::mouseMoveEvent(QMouseEvent* event) {
    cursorX_ = event->position().x();
    update();
    const QRectF area = ResponseArea(QRectF(rect()), font());
    const bool inside = analysis_ && cursorX_ >= area.left() && cursorX_ <= area.right();
    // An empty text clears the readout whenever the pointer is outside the area or there is no
    // analysis.
    emit CursorMoved(inside ? QString::fromStdString(measure::CursorText(*analysis_, HzAt(cursorX_))) : QString());
}

void TResponsePlot::leaveEvent(QEvent*) {
    // -1 lies left of any area, so the next paint draws no cursor.
    cursorX_ = -1.0;
    update();
    emit CursorMoved(QString());
}

}  // namespace orv
