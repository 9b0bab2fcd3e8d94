/*
 * Draws a live audio analyser as three Qt widgets: a spectrum, a scope and level meters, each a
 * TFrameView fed one shared LiveFrame at a time. SetFrame stores the frame, lets the subclass
 * rebuild what it caches from it in FrameChanged, then asks for a repaint of just the region
 * LiveRegion reports, or of the whole widget when size or look changed. paintEvent keeps the
 * unchanging grid and labels from PaintStill in a pixmap, rebuilt only on a new size or look,
 * copies back only the part being painted, and draws PaintLive over it. Free helpers reduce
 * thousands of bins to one point per pixel column, cut polylines to the plot and turn polylines
 * into a cheap repaint region.
 */
#include "generator/analyser/AnalyserViews.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::analyser {

namespace {

// Markers go on the fundamental and harmonics up to this one; MarkerRects reads markers_[k - 1]
// for each k, so markers_ must hold at least this many labels.
constexpr int kLastMarkedHarmonic = 10;
// The meters span 0 dBFS at the top of a bar down to this at its bottom, linearly: -30 dB lies
// halfway.
constexpr double kMeterBottomDb = -60.0;

// Room around a plot for its labels, from the font.
QMarginsF PlotMargins(const QFont& font)
{
    // Left: room for the widest level label plus a gap; top: half a line, so the top grid label
    // centred on the plot's edge fits; right: half of "20k", as a frequency label is centred on
    // its tick; bottom: a line of frequency labels.
    const QFontMetricsF m(font);
    return QMarginsF(m.horizontalAdvance(QStringLiteral("-160")) + 6.0, m.height() / 2.0 + 2.0,
                     m.horizontalAdvance(QStringLiteral("20k")) / 2.0 + 2.0, m.height() + 4.0);
}

// Room for the meters' scale, from the font.
double ScaleWidth(const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(QStringLiteral("-60")) + 6.0;
}

QString HzText(double hz)
{
    // 2000 gives "2k", 1500 gives "1.5k", 500 gives "500".
    return hz >= 1000.0 ? QString::number(hz / 1000.0) + QStringLiteral("k") : QString::number(hz);
}

// A one-pixel pen whatever the transformation: drawn by the fast path.
QPen TracePen(const QColor& colour)
{
    QPen pen(colour, 1.0);
    pen.setCosmetic(true);
    return pen;
}

// The highest of from to to and start, in four runs side by side: one
// comparison after another waited on the one before, and a column of the
// high frequencies spans a hundred bins and more.
float Highest(const float* from, const float* to, float start)
{
    // Every accumulator starts at start, so the result is never below it; a range shorter than
    // four leaves b, c and d at start.
    float a = start, b = start, c = start, d = start;
    for (; to - from >= 4; from += 4) {
        a = std::max(a, from[0]);
        b = std::max(b, from[1]);
        c = std::max(c, from[2]);
        d = std::max(d, from[3]);
    }
    // The last one to three values, when the length is not a multiple of four: six values give one
    // run of four and two here.
    for (; from < to; ++from)
        a = std::max(a, *from);
    return std::max(std::max(a, b), std::max(c, d));
}

void PaintBackground(QPainter& p, const QRectF& area, const QRectF& plot)
{
    // The area just off white, the plot white with a one-pixel dark frame (pen width 0 is
    // cosmetic).
    p.fillRect(area, QColor(0xfc, 0xfc, 0xfc));
    p.fillRect(plot, Qt::white);
    p.setPen(QPen(Qt::darkGray, 0));
    p.drawRect(plot);
}

}  // namespace

// Expects a non-empty power; k0 and k1 are a pixel column's edges in fractional bins. Only whole
// bins from ceil(k0) to floor(k1) are averaged: k0 = 10.4, k1 = 13.6 averages bins 11 to 13.
ColumnPower ColumnOf(const std::vector<float>& power, double k0, double k1)
{
    const double last = static_cast<double>(power.size() - 1);
    const auto first = static_cast<size_t>(std::clamp(std::ceil(k0), 0.0, last));
    const auto end = static_cast<size_t>(std::clamp(std::floor(k1), 0.0, last));
    // The bin nearest the column's centre, used alone when no whole bin lies inside and always
    // counted into the peak: for 10.4 to 13.6 it is bin 12.
    const float middle = power[static_cast<size_t>(std::clamp(std::round((k0 + k1) / 2.0), 0.0, last))];
    // A column narrower than a bin, as at the low end of the logarithmic axis: k0 = 3.2, k1 = 3.8
    // gives first 4 and end 3, so bin round(3.5) = 4 stands for both values.
    if (first > end)
        return {middle, middle};
    double sum = 0.0;
    for (size_t k = first; k <= end; ++k)
        sum += power[k];
    const auto mean = static_cast<float>(sum / static_cast<double>(end - first + 1));
    return {mean, Highest(power.data() + first, power.data() + end + 1, middle)};
}

std::vector<QPolygonF> ClippedLines(const QPolygonF& line, const QRectF& clip)
{
    // A line wholly inside is returned as it is, without the per-segment work.
    if (clip.contains(line.boundingRect()))
        return {line};
    std::vector<QPolygonF> parts;
    QPolygonF part;
    // Each segment cut to the rectangle (Liang and Barsky).
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        // Each edge gives p and q: p below zero means the segment enters across that edge at t = q
        // / p, above zero that it leaves there, and zero that it runs parallel, outside when q is
        // negative. For (0,5) to (20,5) against x from 10 to 30: t0 = -10 / -20 = 0.5 and t1 stays
        // 1, giving (10,5) to (20,5).
        const QPointF a = line[i], d = line[i + 1] - line[i];
        double t0 = 0.0, t1 = 1.0;
        bool inside = true;
        for (const auto& [p, q] :
             {std::pair{-d.x(), a.x() - clip.left()}, std::pair{d.x(), clip.right() - a.x()},
              std::pair{-d.y(), a.y() - clip.top()}, std::pair{d.y(), clip.bottom() - a.y()}}) {
            if (p == 0.0) {
                inside = inside && q >= 0.0;
            } else if (p < 0.0) {
                t0 = std::max(t0, q / p);
            } else {
                t1 = std::min(t1, q / p);
            }
        }
        // A segment wholly outside closes the part so far; a part of a single point is dropped.
        if (!inside || t0 > t1) {
            if (part.size() > 1)
                parts.push_back(part);
            part.clear();
            continue;
        }
        const QPointF from = a + t0 * d, to = a + t1 * d;
        // A segment that starts where the part ends extends it; one that enters after the line
        // left the rectangle closes that part and begins another at the entry point.
        if (part.isEmpty() || part.back() != from) {
            if (part.size() > 1)
                parts.push_back(part);
            part = QPolygonF{from};
        }
        part << to;
    }
    if (part.size() > 1)
        parts.push_back(part);
    return parts;
}

double SpectrumScale::XOfHz(double hz) const
{
    // On the logarithmic axis the fraction is log(hz / LowHz) / log(HighHz / LowHz): from 10 to
    // 24000 Hz, 100 Hz lies at about 0.30 of the width. Hz is kept above zero so that 0 Hz gives
    // no log of zero; frequencies outside the range give x outside the plot, unclamped.
    const double f = Logarithmic ? std::log(std::max(hz, 1e-9) / LowHz) / std::log(HighHz / LowHz)
                                 : (hz - LowHz) / (HighHz - LowHz);
    return Plot.left() + f * Plot.width();
}

double SpectrumScale::HzOfX(double x) const
{
    const double f = (x - Plot.left()) / Plot.width();
    // The inverse of XOfHz: the fraction of the width made a power of the frequency ratio, or a
    // share of the linear span.
    return Logarithmic ? LowHz * std::pow(HighHz / LowHz, f) : LowHz + f * (HighHz - LowHz);
}

double SpectrumScale::YOfDb(double db) const
{
    // TopDb at the plot's top, BottomDb at its bottom, linear between: a level halfway between
    // them falls on the plot's middle.
    return Plot.top() + (TopDb - db) / (TopDb - BottomDb) * Plot.height();
}

double SpectrumScale::DbOfY(double y) const
{
    return TopDb - (y - Plot.top()) / Plot.height() * (TopDb - BottomDb);
}

QColor ChannelColour(size_t channel)
{
    static const QColor colours[] = {QColor(0x1f, 0x5f, 0xbf), QColor(0xc0, 0x30, 0x20),
                                     QColor(0x20, 0x90, 0x40), QColor(0x80, 0x40, 0xa0)};
    // The four colours repeat: channel 5 gets the second.
    return colours[channel % std::size(colours)];
}

namespace {

// A channel's colour mixed with white: drawn on white, as if of that opacity.
QColor Lighter(size_t channel, float opacity)
{
    // Each component moved toward one by the opacity: a component of 0.12 at opacity 0.5 gives 1 -
    // 0.88 * 0.5 = 0.56. Opaque, so traces that cross do not blend.
    const QColor c = ChannelColour(channel);
    return QColor::fromRgbF(1.0f - (1.0f - c.redF()) * opacity, 1.0f - (1.0f - c.greenF()) * opacity,
                            1.0f - (1.0f - c.blueF()) * opacity);
}

}  // namespace

QColor PeakColour(size_t channel)
{
    return Lighter(channel, 0.5f);
}

QString LevelText(double dbfs, int decimals)
{
    // Levels at or below -300 read "-inf"; others are fixed point: -12.34 with one decimal gives
    // "-12.3".
    return dbfs <= -300.0 ? QStringLiteral("-inf") : QString::number(dbfs, 'f', decimals);
}

QRegion LinesRegion(const std::vector<QPolygonF>& lines, const QRectF& clip)
{
    // Narrow enough that a peak's height spreads little beside it, wide
    // enough that the region stays a few dozen rectangles.
    constexpr double kColumnWidth = 16.0;
    // How far an antialiased one-pixel line colours beyond its points.
    constexpr double kPenReach = 2.0;
    if (clip.isEmpty())
        return {};
    // One column per 16 pixels of the clip, plus one for a point on its right edge: a clip 400
    // wide gets 26.
    const auto columns = static_cast<size_t>(std::ceil(clip.width() / kColumnWidth)) + 1;
    // A column no segment touches keeps low above high and is skipped below.
    std::vector<double> low(columns, std::numeric_limits<double>::infinity());
    std::vector<double> high(columns, -std::numeric_limits<double>::infinity());
    // A segment lies within the box of its ends.
    const auto mark = [&](const QPointF& a, const QPointF& b) {
        // The segment's x span, widened by the pen's reach and cut to the clip; a segment wholly
        // beside the clip gives x0 above x1, and a NaN fails the test as well.
        const double x0 = std::max(std::min(a.x(), b.x()) - kPenReach, clip.left());
        const double x1 = std::min(std::max(a.x(), b.x()) + kPenReach, clip.right());
        if (!(x0 <= x1))
            return;
        // The last column is clamped, since x1 on the clip's right edge divides to one past the
        // width.
        const auto last = std::min(columns - 1, static_cast<size_t>((x1 - clip.left()) / kColumnWidth));
        for (auto c = static_cast<size_t>((x0 - clip.left()) / kColumnWidth); c <= last; ++c) {
            low[c] = std::min({low[c], a.y(), b.y()});
            high[c] = std::max({high[c], a.y(), b.y()});
        }
    };
    for (const QPolygonF& line : lines) {
        // A single point still colours its surroundings, so it marks its own box.
        if (line.size() == 1)
            mark(line[0], line[0]);
        for (qsizetype i = 0; i + 1 < line.size(); ++i)
            mark(line[i], line[i + 1]);
    }
    // Neighbouring columns as one rectangle where that adds little: a
    // region of many rectangles of many heights costs more to paint
    // through than the pixels it spares.
    const auto area = [](const QRect& r) { return static_cast<double>(r.width()) * r.height(); };
    QRegion region;
    QRect joined;
    for (size_t c = 0; c < columns; ++c) {
        if (!(low[c] <= high[c]))
            continue;
        // The column's y span widened by the pen's reach, then cut to the clip, since traces can
        // reach below the plot.
        const QRectF column(clip.left() + static_cast<double>(c) * kColumnWidth, low[c] - kPenReach,
                            kColumnWidth, high[c] - low[c] + 2.0 * kPenReach);
        const QRect inside = (column & clip).toAlignedRect();
        if (inside.isEmpty())
            continue;
        // A column joins the rectangle so far unless their bounding box is more than 1.3 times
        // their two areas. Columns 16 wide of heights 20 and 30 at one top: areas 320 and 480, box
        // 32 by 30 = 960, under 1040, joined. Heights 10 and 200: box 6400 against 1.3 * 3360 =
        // 4368, so the first goes into the region alone.
        if (!joined.isEmpty() && area(joined | inside) > 1.3 * (area(joined) + area(inside))) {
            region += joined;
            joined = QRect();
        }
        joined |= inside;
    }
    if (!joined.isEmpty())
        region += joined;
    return region;
}

void TFrameView::SetFrame(std::shared_ptr<const LiveFrame> frame)
{
    // frame_ is set before FrameChanged, which builds the subclass's caches from the new frame.
    frame_ = std::move(frame);
    FrameChanged();
    // A hidden view is painted whole once it shows.
    if (!isVisible()) {
        // An empty liveSize_ never equals the size, so the first frame once visible updates the
        // whole widget.
        liveSize_ = QSize();
        return;
    }
    // Only where the frame before or this one draw changes, unless the
    // size or the still part changed since the frame before; not at all
    // when this frame draws just what the one before drew.
    const Look look = LookNow();
    const bool same = size() == liveSize_ && look == liveLook_;
    // Nothing is painted when size and look match the last update and the subclass reports Steady;
    // live_ then keeps the region from before.
    if (same && Steady())
        return;
    const QRegion live = LiveRegion(QRectF(rect()));
    // The region is the old frame's live region united with the new one, so what the old frame
    // drew is painted over as well as what the new one draws.
    if (!same)
        update();
    else
        update(live_.united(live));
    // Kept for the next frame's union.
    live_ = live;
    liveSize_ = size();
    liveLook_ = look;
}

// Both parts straight onto the given painter, without the still picture's pixmap.
void TFrameView::Paint(QPainter& painter, const QRectF& area) const
{
    PaintStill(painter, area);
    PaintLive(painter, area);
}

void TFrameView::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize size = this->size() * ratio;
    const Look look = LookNow();
    // The pixmap is in device pixels: a 400 by 200 widget at a ratio of 2 gets an 800 by 400
    // pixmap. It is redrawn only on a new size or look.
    if (still_.size() != size || !(look == stillLook_)) {
        still_ = QPixmap(size);
        still_.setDevicePixelRatio(ratio);
        QPainter s(&still_);
        PaintStill(s, QRectF(rect()));
        stillLook_ = look;
    }
    QPainter p(this);
    // The still picture only where this paint reaches: all of it under
    // every frame cost more than the frame's own drawing. In bands of a few
    // dozen lines: Qt shares a copy of more lines among its pool's threads,
    // whose wake-ups cost more than they share on a machine of two cores.
    constexpr int kBandLines = 64;
    for (const QRect& r : event->region())
        for (int top = r.top(); top <= r.bottom(); top += kBandLines) {
            // Bands of at most kBandLines: a rectangle 150 lines high goes in bands of 64, 64 and
            // 22.
            const QRect band(r.left(), top, r.width(), std::min(kBandLines, r.bottom() + 1 - top));
            // The source rectangle is scaled by the ratio, as the pixmap is in device pixels and
            // the target in widget ones.
            p.drawPixmap(QPointF(band.topLeft()), still_,
                         QRectF(QPointF(band.topLeft()) * ratio, QSizeF(band.size()) * ratio));
        }
    // The widget's painter is clipped to the event's region, so live drawing outside it does not
    // reach the screen.
    PaintLive(p, QRectF(rect()));
}

TFrameView::TFrameView(QWidget* parent) : QWidget(parent)
{
    // Each view paints all of itself: what lies behind need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TSpectrumView::TSpectrumView(QWidget* parent) : TFrameView(parent)
{
    // Moves arrive without a button held, so the cursor readout follows the mouse.
    setMouseTracking(true);
    setMinimumSize(420, 170);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The margins and marker labels depend on the font; changeEvent makes them again when it
    // changes.
    margins_ = PlotMargins(font());
    for (size_t k = 0; k < markers_.size(); ++k) {
        // "F" for the fundamental, then "2", "3" and so on for the harmonics.
        markers_[k].setText(k == 0 ? QStringLiteral("F") : QString::number(k + 1));
        markers_[k].setTextFormat(Qt::PlainText);
        markers_[k].prepare(QTransform(), font());
    }
}

void TSpectrumView::changeEvent(QEvent* event)
{
    // A new font changes the label widths the margins are built from and the laid-out marker
    // labels; the base class still gets the event.
    if (event->type() == QEvent::FontChange) {
        margins_ = PlotMargins(font());
        for (QStaticText& marker : markers_)
            marker.prepare(QTransform(), font());
    }
    TFrameView::changeEvent(event);
}

QString TSpectrumView::StillKey() const
{
    // Axis kind, unit and sample rate change what PaintStill draws.
    return QStringLiteral("%1 %2 %3").arg(logarithmic_).arg(density_).arg(frame_ ? frame_->RateHz : 0.0);
}

void TSpectrumView::FrameChanged()
{
    // The cached traces belong to the frame before; with no frame, or when hidden, none are kept
    // and Traces builds them when asked.
    tracesFrame_.reset();
    std::vector<QRectF> markers;
    if (frame_ && isVisible()) {
        tracesScale_ = ScaleIn(QRectF(rect()));
        traces_ = MakeTraces(tracesScale_);
        tracesFrame_ = frame_;
        markers = MarkerRects(tracesScale_);
    }
    // Markers where the frame before drew them are left as they are.
    movedMarkers_ = QRegion();
    // Only when the markers moved: both the old and new rectangles, grown by 2 pixels and cut to
    // the plot, so old markers are painted over and new ones drawn.
    if (markers != markerRects_)
        for (const std::vector<QRectF>* rects : {&markerRects_, &markers})
            for (const QRectF& r : *rects)
                movedMarkers_ += (r.adjusted(-2.0, -2.0, 2.0, 2.0) & tracesScale_.Plot).toAlignedRect();
    markerRects_ = std::move(markers);
    // The readout under a resting cursor follows the levels of each new frame.
    if (cursorHz_)
        if (const auto text = Readout(*cursorHz_))
            emit CursorMoved(*text);
}

void TSpectrumView::SetLogarithmic(bool logarithmic)
{
    // A new axis moves everything, still picture included: the whole widget.
    logarithmic_ = logarithmic;
    update();
}

void TSpectrumView::SetDensity(bool density)
{
    density_ = density;
    // The traces kept for this frame were drawn in the other unit.
    tracesFrame_.reset();
    // The whole widget, as the still picture's unit text changes too.
    update();
}

QString TSpectrumView::LevelUnit() const
{
    return density_ ? QStringLiteral("dBFS/Hz") : QStringLiteral("dBFS per bin");
}

double TSpectrumView::LevelOffsetDb() const
{
    // In density the level is lowered by ten times the log of twice the noise bandwidth: 1.5 Hz
    // gives -10 * log10(3) = -4.77 dB. Zero per bin, without a frame or without a positive
    // bandwidth.
    return density_ && frame_ && frame_->NoiseBandwidthHz > 0.0
               ? -10.0 * std::log10(2.0 * frame_->NoiseBandwidthHz)
               : 0.0;
}

SpectrumScale TSpectrumView::ScaleIn(const QRectF& area) const
{
    SpectrumScale s;
    s.Plot = area.marginsRemoved(margins_);
    s.Logarithmic = logarithmic_;
    // Up to half the sample rate, 24000 Hz at 48000; 24000 Hz before any frame.
    s.HighHz = frame_ ? frame_->RateHz / 2.0 : 24000.0;
    // The logarithmic axis starts at 10 Hz, as zero has no logarithm.
    s.LowHz = logarithmic_ ? 10.0 : 0.0;
    return s;
}

std::optional<QString> TSpectrumView::Readout(double hz) const
{
    if (!frame_ || frame_->Channels.empty())
        return std::nullopt;
    // The bin nearest hz, clamped to 0 to FftSize / 2; each channel's SpectrumPower must hold that
    // many plus one. The label shows the bin's own frequency, not the cursor's.
    const auto bin = static_cast<size_t>(
        std::clamp(std::lround(hz / frame_->BinHz), 0L, static_cast<long>(frame_->FftSize / 2)));
    QString text =
        QStringLiteral("%1 Hz:").arg(QString::number(static_cast<double>(bin) * frame_->BinHz, 'f', 1));
    for (size_t c = 0; c < frame_->Channels.size(); ++c) {
        const double db = PowerDb(frame_->Channels[c].SpectrumPower[bin]);
        // Levels at -300 or below are left as they are, so LevelText still reads them as "-inf"
        // after the offset.
        text += QStringLiteral(" %1 %2 %3")
                    .arg(c + 1)
                    .arg(LevelText(db <= -300.0 ? db : db + LevelOffsetDb(), 1), LevelUnit());
    }
    return text;
}

void TSpectrumView::PaintStill(QPainter& p, const QRectF& area) const
{
    const SpectrumScale s = ScaleIn(area);
    PaintBackground(p, area, s.Plot);
    p.setFont(font());
    // Level labels right-aligned in the left margin, 4 pixels from the plot, centred on their grid
    // lines.
    const QFontMetricsF m(font());
    // The grid: every 20 dB, and decades with 2 and 5 (log) or even steps.
    for (double db = s.TopDb; db >= s.BottomDb; db -= 20.0) {
        const double y = s.YOfDb(db);
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0));
        p.drawLine(QPointF(s.Plot.left(), y), QPointF(s.Plot.right(), y));
        p.setPen(Qt::black);
        p.drawText(QRectF(area.left(), y - m.height() / 2.0, s.Plot.left() - area.left() - 4.0, m.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(db));
    }
    // The level's unit and convention, in the plot's lower left corner.
    p.setPen(Qt::darkGray);
    p.drawText(s.Plot.adjusted(6.0, 2.0, -6.0, -2.0), Qt::AlignLeft | Qt::AlignBottom,
               density_ ? QStringLiteral("dBFS/Hz of the RMS: a full-scale sine's RMS is -3.01 dBFS")
                        : QStringLiteral("dBFS per bin: a full-scale sine peaks at 0 dBFS"));
    std::vector<double> ticks;
    // Ticks at 1, 2 and 5 of each decade from 20 Hz up to HighHz: at 24000 that is 20, 50, 100,
    // 200, 500, 1k, 2k, 5k, 10k and 20k.
    if (s.Logarithmic) {
        for (double decade = 10.0; decade < s.HighHz; decade *= 10.0)
            for (const double f : {1.0, 2.0, 5.0})
                if (decade * f >= 20.0 && decade * f <= s.HighHz)
                    ticks.push_back(decade * f);
    } else {
        // Steps of 2000 Hz above 12000, 1000 above 5000, else 500: 24000 gives 13 ticks from 0.
        const double step = s.HighHz > 12000.0 ? 2000.0 : s.HighHz > 5000.0 ? 1000.0 : 500.0;
        for (double f = 0.0; f <= s.HighHz; f += step)
            ticks.push_back(f);
    }
    for (const double f : ticks) {
        const double x = s.XOfHz(f);
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0));
        p.drawLine(QPointF(x, s.Plot.top()), QPointF(x, s.Plot.bottom()));
        p.setPen(Qt::black);
        // Labels in a 60-pixel box centred on the tick, below the plot.
        p.drawText(QRectF(x - 30.0, s.Plot.bottom() + 2.0, 60.0, m.height()), Qt::AlignHCenter | Qt::AlignTop,
                   HzText(f));
    }
}

std::vector<QPolygonF> TSpectrumView::Traces(const SpectrumScale& s) const
{
    // The traces made in FrameChanged are reused only for the same frame and scale; a paint of
    // another size or a print makes its own.
    return tracesFrame_ == frame_ && tracesScale_ == s ? traces_ : MakeTraces(s);
}

std::vector<QPolygonF> TSpectrumView::MakeTraces(const SpectrumScale& s) const
{
    // One point per pixel column: the mean of the bins it covers, or for a
    // peak trace the highest. The columns' left edges in bins, each the one before times a constant on the
    // logarithmic axis, plus one on the linear.
    const double left = std::floor(s.Plot.left());
    // There are edges for each pixel column plus one. A plot from 40.5 to 400.5 gives left = 40
    // and 362 edges, so 361 columns whose points sit at 40.5 to 400.5.
    const auto columns = static_cast<size_t>(std::floor(s.Plot.right() + 1.0 - left)) + 1;
    // One pixel's frequency ratio on the logarithmic axis: from 10 to 24000 Hz over 360 pixels
    // each edge is about 1.022 times the one before. The linear axis adds a fixed number of hertz
    // per pixel.
    const double ratio = s.Logarithmic ? std::pow(s.HighHz / s.LowHz, 1.0 / s.Plot.width()) : 1.0;
    const double plus = s.Logarithmic ? 0.0 : (s.HighHz - s.LowHz) / s.Plot.width();
    std::vector<double> edges(columns);
    double hz = s.HzOfX(left);
    for (double& edge : edges) {
        edge = hz / frame_->BinHz;
        hz = hz * ratio + plus;
    }
    const double offset = LevelOffsetDb();
    // The level only of the drawn points: a frame has ten thousands of bins.
    const auto y = [&](float power) {
        // Levels are kept at most 10 dB below the plot, so silent bins give finite points just
        // under its bottom, which ClippedLines cuts off.
        return s.YOfDb(std::max<double>(PowerDb(power) + offset, s.BottomDb - 10.0));
    };
    const auto trace = [&](const std::vector<float>& power, bool held, QPolygonF* peaks) {
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(edges.size()));
        const double last = static_cast<double>(power.size() - 1);
        for (size_t i = 0; i + 1 < edges.size(); ++i) {
            const double x = left + static_cast<double>(i) + 0.5;
            // Columns wholly below bin 0 or above the last bin give no point, so a line may have
            // fewer points than columns.
            if (edges[i + 1] < 0.0 || edges[i] > last)
                continue;
            const ColumnPower c = ColumnOf(power, edges[i], edges[i + 1]);
            // The held trace takes each column's highest bin, so a held maximum is not averaged
            // away.
            line << QPointF(x, y(held ? c.Peak : c.Mean));
            if (peaks)
                *peaks << QPointF(x, y(c.Peak));
        }
        return line;
    };
    // Per channel the peak hold (when held), the columns' peaks, and the
    // spectrum, drawn in this order.
    std::vector<QPolygonF> lines;
    for (const ChannelFrame& ch : frame_->Channels) {
        // Always three lines per channel, an empty one when nothing is held, so PaintLive finds
        // channel c's lines at 3c, 3c + 1 and 3c + 2.
        lines.push_back(ch.PeakHoldPower.empty() ? QPolygonF() : trace(ch.PeakHoldPower, true, nullptr));
        QPolygonF peaks;
        QPolygonF drawn = trace(ch.SpectrumPower, false, &peaks);
        lines.push_back(std::move(peaks));
        lines.push_back(std::move(drawn));
    }
    return lines;
}

std::vector<QRectF> TSpectrumView::MarkerRects(const SpectrumScale& s) const
{
    // Of the first channel that has a tone.
    std::vector<QRectF> rects;
    const QFontMetricsF m(font());
    for (const ChannelFrame& ch : frame_->Channels) {
        // Channels without a tone frequency are passed over; the loop ends after the first that
        // has one.
        if (!ch.Tone.FrequencyHz)
            continue;
        // Harmonics strictly below HighHz, ten at most: a 3000 Hz tone with HighHz 24000 gets
        // markers for 1 to 7.
        for (int k = 1; k <= kLastMarkedHarmonic && k * *ch.Tone.FrequencyHz < s.HighHz; ++k) {
            // On a pixel's centre: a tone that wanders by less draws the
            // same markers.
            const double x = std::floor(s.XOfHz(k * *ch.Tone.FrequencyHz)) + 0.5;
            const QSizeF label = markers_[static_cast<size_t>(k - 1)].size();
            // At least 2 pixels wide, so an empty label still gives a rectangle; tall enough for
            // the label and the tick drawn below it.
            const double half = std::max(label.width() / 2.0, 1.0);
            rects.emplace_back(x - half, s.Plot.top(), 2.0 * half,
                               std::max(3.0 * m.height(), label.height()));
        }
        break;
    }
    return rects;
}

QRegion TSpectrumView::LiveRegion(const QRectF& area) const
{
    if (!frame_)
        return {};
    const SpectrumScale s = ScaleIn(area);
    // The markers' part comes from FrameChanged, empty when they stayed where they were.
    return LinesRegion(Traces(s), s.Plot) + movedMarkers_;
}

void TSpectrumView::PaintLive(QPainter& p, const QRectF& area) const
{
    if (!frame_)
        return;
    const SpectrumScale s = ScaleIn(area);
    const QFontMetricsF m(font());
    // Saved and restored so the clip, font and antialiasing do not carry over to the caller's
    // painter.
    p.save();
    p.setFont(font());
    p.setClipRect(s.Plot);
    p.setRenderHint(QPainter::Antialiasing, true);
    const std::vector<QPolygonF> lines = Traces(s);
    // Per channel the hold first and the spectrum last, so the spectrum stays on top.
    for (size_t c = 0; c < frame_->Channels.size(); ++c) {
        // The peak hold faintest, the columns' peaks lighter than the spectrum.
        for (const auto& [line, colour] :
             {std::pair{&lines[3 * c], Lighter(c, 0.35f)}, std::pair{&lines[3 * c + 1], PeakColour(c)},
              std::pair{&lines[3 * c + 2], ChannelColour(c)}}) {
            p.setPen(TracePen(colour));
            for (const QPolygonF& part : ClippedLines(*line, s.Plot))
                p.drawPolyline(part);
        }
    }
    // Markers at the fundamental and its harmonics.
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 0, Qt::DashLine));
    const std::vector<QRectF> markers = MarkerRects(s);
    for (size_t k = 0; k < markers.size(); ++k) {
        const double x = markers[k].center().x();
        // The tick runs from one line below the plot's top to three, under its label at the top.
        p.drawLine(QPointF(x, s.Plot.top() + m.height()), QPointF(x, s.Plot.top() + 3.0 * m.height()));
        // Laid out once: the labels are the same every frame.
        const QStaticText& label = markers_[k];
        p.drawStaticText(QPointF(x - label.size().width() / 2.0, s.Plot.top()), label);
    }
    // The cursor spans the plot's whole height, dotted.
    if (cursorHz_) {
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        const double x = s.XOfHz(*cursorHz_);
        p.drawLine(QPointF(x, s.Plot.top()), QPointF(x, s.Plot.bottom()));
    }
    p.restore();
}

void TSpectrumView::mouseMoveEvent(QMouseEvent* event)
{
    const SpectrumScale s = ScaleIn(QRectF(rect()));
    // Leaving the plot counts as leaving the widget: the cursor and its readout are cleared.
    if (!s.Plot.contains(event->position())) {
        leaveEvent(event);
        return;
    }
    cursorHz_ = s.HzOfX(event->position().x());
    if (const auto text = Readout(*cursorHz_))
        emit CursorMoved(*text);
    // The whole widget, as the old cursor line may be anywhere.
    update();
}

void TSpectrumView::leaveEvent(QEvent*)
{
    cursorHz_.reset();
    emit CursorMoved(QString());
    update();
}

TScopeView::TScopeView(QWidget* parent) : TFrameView(parent)
{
    setMinimumSize(240, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

namespace {

// The scope's plot within its area: the caption goes below.
QRectF ScopePlot(const QRectF& area, const QFont& font)
{
    // A 4-pixel border, and a line of the font plus 4 pixels kept below for the caption.
    return area.adjusted(4.0, 4.0, -4.0, -QFontMetricsF(font).height() - 4.0);
}

}  // namespace

void TScopeView::PaintStill(QPainter& p, const QRectF& area) const
{
    const QRectF plot = ScopePlot(area, font());
    PaintBackground(p, area, plot);
    p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 0));
    // kScopeDivisions time divisions across and 8 level divisions down, so the fourth horizontal
    // line is zero.
    for (int i = 1; i < kScopeDivisions; ++i) {
        const double x = plot.left() + plot.width() * i / kScopeDivisions;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    for (int i = 1; i < 8; ++i) {
        const double y = plot.top() + plot.height() * i / 8.0;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
}

void TScopeView::FrameChanged()
{
    tracesFrame_.reset();
    // With no frame there is nothing to compare; LiveRegion is empty then anyway.
    captionChanged_ = true;
    if (!frame_)
        return;
    if (isVisible()) {
        tracesPlot_ = ScopePlot(QRectF(rect()), font());
        traces_ = MakeTraces(tracesPlot_);
        tracesFrame_ = frame_;
    }
    // The caption from the frame's time base and trigger state: 0.002 seconds per division reads
    // "2 ms/div".
    const QString text = QStringLiteral("%1 ms/div, full scale top and bottom, %2")
                             .arg(QString::number(frame_->ScopeSecondsPerDivision * 1000.0))
                             .arg(frame_->Triggered ? QStringLiteral("triggered on a rising zero crossing")
                                                    : QStringLiteral("not triggered"));
    // The static text is set only when its words change, so its layout is kept and LiveRegion
    // leaves its rectangle out.
    captionChanged_ = caption_.text() != text;
    if (captionChanged_) {
        caption_.setText(text);
        caption_.setTextFormat(Qt::PlainText);
    }
}

QRectF TScopeView::CaptionRect(const QRectF& area) const
{
    const QRectF plot = ScopePlot(area, font());
    // Just below the plot, one line high, inset 4 pixels like the plot.
    return QRectF(area.left() + 4.0, plot.bottom() + 2.0, area.width() - 8.0, QFontMetricsF(font()).height());
}

std::vector<QPolygonF> TScopeView::Traces(const QRectF& plot) const
{
    return tracesFrame_ == frame_ && tracesPlot_ == plot ? traces_ : MakeTraces(plot);
}

std::vector<QPolygonF> TScopeView::MakeTraces(const QRectF& plot) const
{
    std::vector<QPolygonF> lines;
    // One polygon per channel, empty when the channel has fewer than two samples, so the index
    // still gives the channel's colour.
    for (const ChannelFrame& ch : frame_->Channels) {
        const std::vector<float>& trace = ch.Scope;
        QPolygonF& line = lines.emplace_back();
        if (trace.size() < 2)
            continue;
        line.reserve(static_cast<qsizetype>(
            std::min<double>(static_cast<double>(trace.size()), 2.0 * plot.width() + 2.0)));
        // At most a few points per pixel: the highest and lowest of each column.
        const double perPixel = static_cast<double>(frame_->ScopeFrames) / plot.width();
        // A value of 1 lands on the plot's top, -1 on its bottom and 0 on its middle.
        const auto y = [&](double v) { return plot.center().y() - v * plot.height() / 2.0; };
        // Few enough samples: each drawn as it is, the first at the left edge and frame
        // ScopeFrames - 1 at the right.
        if (perPixel <= 2.0) {
            for (size_t i = 0; i < trace.size(); ++i)
                line << QPointF(plot.left() + plot.width() * static_cast<double>(i) /
                                                  static_cast<double>(frame_->ScopeFrames - 1),
                                y(trace[i]));
        } else {
            for (double x = 0.0; x < plot.width(); x += 1.0) {
                // Each column's samples run one past the next column's first, so neighbouring
                // columns share a sample and the trace stays joined: with 4.5 per pixel, column 2
                // covers samples 9 to 13.
                const auto from = static_cast<size_t>(x * perPixel);
                const auto to = std::min(trace.size(), static_cast<size_t>((x + 1.0) * perPixel) + 1);
                if (from >= to)
                    break;
                const auto [lo, hi] = std::minmax_element(trace.begin() + static_cast<std::ptrdiff_t>(from),
                                                          trace.begin() + static_cast<std::ptrdiff_t>(to));
                // A vertical stroke from the column's lowest to its highest value.
                line << QPointF(plot.left() + x, y(*lo)) << QPointF(plot.left() + x, y(*hi));
            }
        }
    }
    return lines;
}

QRegion TScopeView::LiveRegion(const QRectF& area) const
{
    if (!frame_)
        return {};
    // The caption's rectangle is grown by a pixel and by three below, for descenders.
    const QRegion lines = LinesRegion(Traces(ScopePlot(area, font())), ScopePlot(area, font()));
    // The caption may run beyond its rectangle's height by a descender; one
    // that stays as it was is left as it is.
    return captionChanged_ ? lines + CaptionRect(area).adjusted(-1.0, -1.0, 1.0, 3.0).toAlignedRect() : lines;
}

void TScopeView::PaintLive(QPainter& p, const QRectF& area) const
{
    if (!frame_)
        return;
    const QRectF plot = ScopePlot(area, font());
    p.setPen(Qt::black);
    p.setFont(font());
    // The caption goes before the clip, as it lies outside the plot.
    p.drawStaticText(CaptionRect(area).topLeft(), caption_);
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, true);
    const std::vector<QPolygonF> lines = Traces(plot);
    for (size_t c = 0; c < lines.size(); ++c) {
        p.setPen(TracePen(ChannelColour(c)));
        for (const QPolygonF& part : ClippedLines(lines[c], plot))
            p.drawPolyline(part);
    }
    p.restore();
}

TLevelMeters::TLevelMeters(QWidget* parent) : TFrameView(parent)
{
    setMinimumSize(150, 100);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The scale's width depends on the font; changeEvent makes it again when the font changes.
    scaleWidth_ = ScaleWidth(font());
    // Laid out once: the same text is drawn over every bar each frame.
    clipText_.setText(QStringLiteral("CLIP"));
    clipText_.setTextFormat(Qt::PlainText);
}

void TLevelMeters::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        scaleWidth_ = ScaleWidth(font());
    TFrameView::changeEvent(event);
}

namespace {

// Where the meters' bars go, and how far down a level lies in them.
struct MeterLayout {
    // Two channels before any frame, as in StillKey. The bars leave the scale's width on the left,
    // a line plus 4 pixels on top for the clip boxes, and three lines plus 6 below for the
    // figures; Width is one channel's share of the bars' width.
    MeterLayout(const QRectF& area, const QFont& font, double scaleWidth,
                const std::shared_ptr<const LiveFrame>& frame)
        : Metrics(font),
          Channels(frame ? frame->Channels.size() : 2),
          ScaleWidth(scaleWidth),
          Bars(area.adjusted(ScaleWidth, Metrics.height() + 4.0, -4.0, -3.0 * Metrics.height() - 6.0)),
          Width(Bars.width() / static_cast<double>(Channels))
    {
    }
    // In whole pixels: a level that moves by less draws the same picture.
    double Y(double db) const
    {
        // 0 dB at the top, kMeterBottomDb at the bottom, levels outside clamped: with bars from 20
        // to 140, -15 dB gives 20 + 0.25 * 120 = 50.
        return std::round(Bars.top() + std::clamp(-db / -kMeterBottomDb, 0.0, 1.0) * Bars.height());
    }
    QRectF Bar(size_t c) const
    {
        // The channel's share of the bars, 3 pixels in from each side.
        return QRectF(Bars.left() + Width * static_cast<double>(c) + 3.0, Bars.top(), Width - 6.0,
                      Bars.height());
    }

    // The members are set up in the order declared: Bars reads Metrics and ScaleWidth, and Width
    // reads Bars and Channels, so these must stay in this order.
    QFontMetricsF Metrics;
    size_t Channels;
    double ScaleWidth;
    QRectF Bars;
    double Width;
};

}  // namespace

QString TLevelMeters::StillKey() const
{
    // The channel count alone changes the still picture: how many empty bars it frames.
    return QString::number(frame_ ? frame_->Channels.size() : 2);
}

void TLevelMeters::PaintStill(QPainter& p, const QRectF& area) const
{
    const MeterLayout l(area, font(), scaleWidth_, frame_);
    const QFontMetricsF& m = l.Metrics;
    p.fillRect(area, QColor(0xfc, 0xfc, 0xfc));
    p.setPen(Qt::black);
    // Labels every 10 dB where there is room, else every 20 dB.
    const double labelStep = l.Bars.height() / 6.0 >= m.height() ? 10.0 : 20.0;
    for (double db = 0.0; db >= kMeterBottomDb; db -= labelStep)
        p.drawText(QRectF(area.left(), l.Y(db) - m.height() / 2.0, l.ScaleWidth - 4.0, m.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(db));
    for (size_t c = 0; c < l.Channels; ++c) {
        p.fillRect(l.Bar(c), Qt::white);
        p.setPen(QPen(Qt::darkGray, 0));
        p.drawRect(l.Bar(c));
    }
}

QRegion TLevelMeters::LiveRegion(const QRectF& area) const
{
    // Small, and its figures may reach beyond their bars: all of it.
    return QRegion(area.toAlignedRect());
}

void TLevelMeters::PaintLive(QPainter& p, const QRectF& area) const
{
    if (!frame_)
        return;
    const MeterLayout l(area, font(), scaleWidth_, frame_);
    const QFontMetricsF& m = l.Metrics;
    for (size_t c = 0; c < l.Channels; ++c) {
        const QRectF bar = l.Bar(c);
        const ChannelFrame& ch = frame_->Channels[c];
        const QColor colour = ChannelColour(c);
        // The RMS level fills the bar from its mark down to the bottom.
        p.fillRect(QRectF(bar.left(), l.Y(ch.RmsDbfs), bar.width(), bar.bottom() - l.Y(ch.RmsDbfs)), colour);
        // The peak as a darker line of the channel's colour, the held peak in black above it.
        p.setPen(QPen(colour.darker(150), 2.0));
        p.drawLine(QPointF(bar.left(), l.Y(ch.PeakDbfs)), QPointF(bar.right(), l.Y(ch.PeakDbfs)));
        p.setPen(QPen(Qt::black, 2.0));
        p.drawLine(QPointF(bar.left(), l.Y(ch.PeakHoldDbfs)), QPointF(bar.right(), l.Y(ch.PeakHoldDbfs)));
        // The clip box sits in the top room MeterLayout leaves, red with white text when the
        // channel clipped.
        const QRectF clip(bar.left(), area.top() + 2.0, bar.width(), m.height());
        p.fillRect(clip, ch.Clipped ? QColor(0xd0, 0x10, 0x10) : QColor(0xe8, 0xe8, 0xe8));
        p.setPen(ch.Clipped ? Qt::white : Qt::gray);
        p.setFont(font());
        const auto centred = [&p](const QStaticText& text, double x, double y) {
            p.drawStaticText(QPointF(x - text.size().width() / 2.0, y), text);
        };
        centred(clipText_, clip.center().x(), clip.center().y() - clipText_.size().height() / 2.0);
        p.setPen(Qt::black);
        // The three figure lines from FrameChanged, one line of the font apart under the bar; a
        // channel with no figures yet gets none.
        for (size_t line = 0; c < figures_.size() && line < figures_[c].size(); ++line)
            centred(figures_[c][line], bar.center().x(),
                    l.Bars.bottom() + 3.0 + static_cast<double>(line) * m.height());
    }
}

void TLevelMeters::FrameChanged()
{
    // Not steady until shown otherwise, and never without a frame.
    steady_ = false;
    if (!frame_)
        return;
    const MeterLayout l(QRectF(rect()), font(), scaleWidth_, frame_);
    std::vector<double> marks;
    // A change in the channel count always counts as relabelled.
    bool relabelled = figures_.size() != frame_->Channels.size();
    figures_.resize(frame_->Channels.size());
    for (size_t c = 0; c < figures_.size(); ++c) {
        const ChannelFrame& ch = frame_->Channels[c];
        // Per channel the whole-pixel heights of the three levels and the clip flag: everything
        // PaintLive draws other than the figures.
        marks.insert(marks.end(),
                     {l.Y(ch.RmsDbfs), l.Y(ch.PeakDbfs), l.Y(ch.PeakHoldDbfs), ch.Clipped ? 1.0 : 0.0});
        // The channel's number, its held peak and its RMS, in the order drawn under the bar.
        const QString lines[] = {QString::number(c + 1),
                                 QStringLiteral("pk ") + LevelText(ch.PeakHoldDbfs, 1),
                                 QStringLiteral("rms ") + LevelText(ch.RmsDbfs, 1)};
        // Only changed figures are set again, so unchanged ones keep their layout; a newly added
        // channel starts with empty texts and so is always set.
        for (size_t line = 0; line < figures_[c].size(); ++line)
            if (figures_[c][line].text() != lines[line]) {
                figures_[c][line].setText(lines[line]);
                figures_[c][line].setTextFormat(Qt::PlainText);
                relabelled = true;
            }
    }
    // steady_ holds only when no figure changed and every mark lands on the same pixel as in the
    // frame before.
    steady_ = !relabelled && marks == marks_;
    marks_ = std::move(marks);
}

}  // namespace orv::analyser
