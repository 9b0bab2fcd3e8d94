/*
 * Paints the measurement plots with QPainter: frequency response with its spread band, wrapped and
 * unwrapped phase, group delay, distortion against frequency, impulse response, harmonic bars, and
 * a page that lays several of them out together. Each Paint function saves the painter, builds
 * Curves from a TPlotInput (the current Analysis plus any overlays), picks a value range from
 * them, then draws frame, grid, axes, curves and legend in that order so the curves lie over the
 * grid. Frequency is mapped logarithmically across the area DataArea leaves. TPlot calls its
 * painter function on every paint, and TResponsePlot recomputes that same area to turn a mouse x
 * back into Hz for its cursor line and cursor text.
 */
#include "generator/measurewindow/MeasurePlots.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "measure/Phase.h"
#include "measure/Report.h"
#include "measure/ReportHtml.h"

namespace orv {

namespace {

using measure::Analysis;
using measure::ChannelResult;
using measure::LinearTicks;
using measure::TickStep;

// No axis reaches beyond a million million of its unit: values there are
// no measurement's, and an axis around them could not tell its ticks
// apart. Curves beyond are cut at the frame.
constexpr double kFarthest = 1e12;

// Infinities become ±kFarthest, but a NaN passes through unchanged, so callers test isfinite
// before relying on the result.
double Drawable(double v)
{
    return std::clamp(v, -kFarthest, kFarthest);
}

const QColor kGrid(220, 220, 220);
const QColor kAxis(90, 90, 90);
// The 2nd to 5th harmonics, then THD.
const QColor kHarmonicColours[] = {QColor(31, 102, 180), QColor(214, 60, 40), QColor(44, 150, 60),
                                   QColor(150, 80, 170), QColor(30, 30, 30)};

// The room for the title above and the axis labels left of and below the data.
QRectF DataArea(const QRectF& rect, const QFontMetricsF& metrics)
{
    // Left margin is the width of "-100.0" plus 8 for the value labels, the top 1.6 lines for the
    // title, the bottom 2.8 lines for tick labels and the unit line beneath them. With a 15 px
    // line that is 24 px above and 42 px below.
    const qreal line = metrics.height();
    return rect.adjusted(metrics.horizontalAdvance(QStringLiteral("-100.0")) + 8, line * 1.6, -12,
                         -line * 2.8);
}

QString ChannelName(size_t channel)
{
    // Channels are counted from one for display, so channel 0 reads "Channel 1".
    return QStringLiteral("Channel %1").arg(channel + 1);
}

void Frame(QPainter& painter, const QRectF& rect, const QRectF& area, const QString& title)
{
    painter.fillRect(rect, Qt::white);
    painter.setPen(kAxis);
    painter.drawRect(area);
    // The title sits in the band between the top of rect and the top of the data area.
    painter.drawText(QRectF(area.left(), rect.top(), area.width(), area.top() - rect.top()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
}

// Horizontal grid lines with their labels left of the area, for values
// from low to high mapped bottom to top.
void ValueGrid(QPainter& painter, const QRectF& area, double low, double high, int most)
{
    const QFontMetricsF metrics(painter.font());
    for (const double v : LinearTicks(low, high, most)) {
        // Linear mapping; with low -20, high 5 and v 0 the line sits 20/25 = 0.8 of the height
        // above the bottom. Callers must pass high > low or this divides by zero.
        const qreal y = area.bottom() - (v - low) / (high - low) * area.height();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(kAxis);
        const QString label = QString::number(v, 'g', 6);
        // A 200 px box ending 4 px left of the area, right-aligned, so labels of any length end
        // flush against the frame.
        painter.drawText(QRectF(area.left() - 200 - 4, y - metrics.height() / 2, 200, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

struct LegendEntry {
    QString Text;
    QColor Colour;
    Qt::PenStyle Style = Qt::SolidLine;
};

// One line per entry with its colour, on a white box inside the data area
// at the given place, where the data seldom lies.
void Legend(QPainter& painter, const QRectF& area, const std::vector<LegendEntry>& entries,
            Qt::Alignment where)
{
    const QFontMetricsF metrics(painter.font());
    const qreal line = metrics.height();
    const qreal mark = line * 0.7;
    qreal width = 0;
    for (const LegendEntry& e : entries)
        width = std::max(width, metrics.horizontalAdvance(e.Text));
    // Widest text plus a swatch of two marks plus 16 px padding; one line per entry plus 8 px.
    QRectF box(0, 0, width + 2 * mark + 16, line * static_cast<qreal>(entries.size()) + 8);
    const QPointF inset(6, 6);
    // Horizontal placement honours right, then centre, else left; vertical only bottom, else top.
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
    // Slightly translucent, so grid and curves stay faintly visible behind the legend.
    painter.fillRect(box, QColor(255, 255, 255, 220));
    for (size_t c = 0; c < entries.size(); ++c) {
        const QRectF row(box.left() + 4, box.top() + 4 + line * static_cast<qreal>(c), box.width() - 8, line);
        // Solid entries get a filled swatch; dashed or dotted ones draw a 2 px line in that style,
        // so they match the curves they name.
        if (entries[c].Style == Qt::SolidLine) {
            painter.fillRect(QRectF(row.left(), row.center().y() - mark / 2, 2 * mark, mark),
                             entries[c].Colour);
        } else {
            painter.setPen(QPen(entries[c].Colour, 2.0, entries[c].Style));
            painter.drawLine(QPointF(row.left(), row.center().y()),
                             QPointF(row.left() + 2 * mark, row.center().y()));
        }
        painter.setPen(kAxis);
        painter.drawText(row.adjusted(2 * mark + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         entries[c].Text);
    }
}

// The 20 Hz to 20 kHz default is used when no measurement has at least two response points.
struct FrequencyRange {
    double From = 20.0;
    double To = 20000.0;
};

// The current measurement's band, or the first overlay's.
FrequencyRange RangeOf(const TPlotInput& input)
{
    FrequencyRange r;
    const Analysis* a = input.Current;
    // Falls back to the first overlay only; later overlays are not consulted even when the first
    // is empty.
    if (!a || a->Channels.empty() || a->Channels[0].Response.size() < 2)
        a = input.Overlays.empty() ? nullptr : input.Overlays.front().Result;
    if (!a || a->Channels.empty() || a->Channels[0].Response.size() < 2)
        return r;
    r.From = a->Channels[0].Response.front().Hz;
    r.To = a->Channels[0].Response.back().Hz;
    return r;
}

double XOfHz(const QRectF& area, const FrequencyRange& r, double hz)
{
    // Logarithmic mapping. From 20 to 20000 Hz, 200 Hz gives log(10)/log(1000) = 1/3 of the width.
    // A non-positive hz yields a non-finite x, which DrawCurves skips.
    return area.left() + area.width() * std::log(hz / r.From) / std::log(r.To / r.From);
}

QString HzLabel(double hz)
{
    // 2000 gives "2k", 1500 gives "1.5k", 500 gives "500"; four significant digits.
    return hz >= 1000.0 ? QString::number(hz / 1000.0, 'g', 4) + QStringLiteral("k")
                        : QString::number(hz, 'g', 4);
}

QRectF ResponseArea(const QRectF& rect, const QFont& font)
{
    return DataArea(rect, QFontMetricsF(font));
}

// The decades' grid under a logarithmic frequency axis.
void FrequencyAxis(QPainter& painter, const QRectF& area, const FrequencyRange& range)
{
    const QFontMetricsF metrics(painter.font());
    // The band is widened by 0.1% either way, so a tick lying exactly on an edge, such as 20 Hz,
    // still falls inside the asked range despite rounding.
    for (const double hz : measure::LogTicks(range.From * 0.999, range.To * 1.001)) {
        const qreal x = XOfHz(area, range, hz);
        painter.setPen(kGrid);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(kAxis);
        painter.drawText(QRectF(x - 40, area.bottom() + 2, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, HzLabel(hz));
    }
    painter.setPen(kAxis);
    // The unit goes on the line beneath the tick labels, at the right end of the axis.
    painter.drawText(QRectF(area.left(), area.bottom() + metrics.height(), area.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("Hz"));
}

// One line of a plot: points of (frequency or time, value); a NaN value
// breaks it.
struct Curve {
    // Used as the legend text; CurveLegend shows an empty name as "Current".
    QString Name;
    QColor Colour;
    Qt::PenStyle Style = Qt::SolidLine;
    // The first of each pair is Hz on the frequency plots and milliseconds on the impulse plot.
    std::vector<std::pair<double, double>> Points;
};

using Values = std::function<std::vector<double>(const ChannelResult&)>;

// A curve for every channel of the current measurement and of each
// overlay, their values over the channel's response frequencies.
std::vector<Curve> ResponseCurves(const TPlotInput& input, const Values& values)
{
    std::vector<Curve> curves;
    // A null colour marks the current measurement: per-channel colours, solid lines, names
    // "Channel n". An overlay gives all its channels its own colour, channel 0 solid and later
    // channels dashed, adding ", channel n" to its name only when it has more than one channel.
    const auto add = [&](const Analysis& a, const QString& name, const QColor* colour) {
        for (size_t c = 0; c < a.Channels.size(); ++c) {
            Curve curve;
            curve.Colour = colour ? *colour : ChannelColour(c);
            curve.Style = colour && c > 0 ? Qt::DashLine : Qt::SolidLine;
            curve.Name =
                colour ? (a.Channels.size() > 1 ? name + QStringLiteral(", channel %1").arg(c + 1) : name)
                       : ChannelName(c);
            const std::vector<double> v = values(a.Channels[c]);
            // Stops at the shorter of the values and the response, so a values function returning
            // fewer numbers just shortens the curve.
            for (size_t i = 0; i < v.size() && i < a.Channels[c].Response.size(); ++i)
                curve.Points.emplace_back(a.Channels[c].Response[i].Hz, v[i]);
            curves.push_back(std::move(curve));
        }
    };
    // Current curves come first, so overlays are painted over them and follow them in the legend.
    if (input.Current)
        add(*input.Current, QString(), nullptr);
    for (const TTrace& t : input.Overlays)
        if (t.Result)
            add(*t.Result, t.Name, &t.Colour);
    return curves;
}

void DrawCurves(QPainter& painter, const QRectF& area, const std::vector<Curve>& curves,
                const std::function<QPointF(double, double)>& at, qreal width)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Clipping hides the parts of curves that fall between the frame and the clamped outer
    // rectangle below.
    painter.setClipRect(area);
    // A point far outside goes just beyond the frame, which clips it: the
    // painter is given no coordinates its rasterizer cannot hold.
    const QRectF near = area.adjusted(-area.width(), -area.height(), area.width(), area.height());
    for (const Curve& curve : curves) {
        QPainterPath path;
        bool open = false;
        for (const auto& [x, v] : curve.Points) {
            // A NaN value, or a mapping that comes out non-finite, ends the subpath; the next good
            // point starts a new one with moveTo.
            const QPointF p = std::isfinite(v) ? at(x, v) : QPointF(qQNaN(), qQNaN());
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
                open = false;
                continue;
            }
            // A point mapped to y = 1e12 is pulled in to near.bottom, one area height below the
            // frame, so the segment still leaves the frame in the right direction.
            const QPointF kept(std::clamp(p.x(), near.left(), near.right()),
                               std::clamp(p.y(), near.top(), near.bottom()));
            if (open)
                path.lineTo(kept);
            else
                path.moveTo(kept);
            open = true;
        }
        painter.setPen(QPen(curve.Colour, width, curve.Style));
        painter.drawPath(path);
    }
    // Clipping is switched off so later drawing, such as labels outside the area, is not cut.
    painter.setClipping(false);
}

// The names of the curves, when there is more than one channel or
// measurement to tell apart.
void CurveLegend(QPainter& painter, const QRectF& area, const std::vector<Curve>& curves, Qt::Alignment where)
{
    // With a single curve there is nothing to tell apart.
    if (curves.size() < 2)
        return;
    std::vector<LegendEntry> entries;
    for (const Curve& c : curves)
        entries.push_back({c.Name.isEmpty() ? QStringLiteral("Current") : c.Name, c.Colour, c.Style});
    Legend(painter, area, entries, where);
}

std::pair<double, double> Extent(const std::vector<Curve>& curves)
{
    // With no finite value the result stays low > high; callers test for that.
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const Curve& c : curves)
        for (const auto& [x, v] : c.Points)
            if (std::isfinite(v)) {
                low = std::min(low, Drawable(v));
                high = std::max(high, Drawable(v));
            }
    return {low, high};
}

// A frequency plot of curves between low and high.
void FrequencyPlot(QPainter& painter, const QRectF& rect, const QString& title, const TPlotInput& input,
                   const std::vector<Curve>& curves, double low, double high,
                   const std::function<void(const QRectF&, const FrequencyRange&)>& under = {})
{
    // The grid and axes draw over the frame's border, so the border is drawn again before the
    // curves. The under hook runs before the curves so whatever it paints lies behind them.
    const QRectF area = ResponseArea(rect, painter.font());
    Frame(painter, rect, area, title);
    const FrequencyRange range = RangeOf(input);
    ValueGrid(painter, area, low, high, 8);
    FrequencyAxis(painter, area, range);
    painter.drawRect(area);
    if (under)
        under(area, range);
    DrawCurves(
        painter, area, curves,
        [&](double hz, double v) {
            return QPointF(XOfHz(area, range, hz), area.bottom() - (v - low) / (high - low) * area.height());
        },
        1.5);
    CurveLegend(painter, area, curves, Qt::AlignHCenter | Qt::AlignBottom);
}

QString Relative(const TPlotInput& input, const QString& title)
{
    // An empty reference leaves the title unchanged.
    return input.Reference.isEmpty() ? title : title + QStringLiteral(", relative to ") + input.Reference;
}

// The range between the 2nd and 98th percentile of the values, padded, so
// that a few wild points at the band's edges do not flatten the rest.
std::pair<double, double> RobustExtent(const std::vector<Curve>& curves, double least)
{
    std::vector<double> all;
    for (const Curve& c : curves)
        for (const auto& [x, v] : c.Points)
            if (std::isfinite(v))
                all.push_back(Drawable(v));
    // With no finite values the range is ±least, which still has high > low for a positive least.
    if (all.empty())
        return {-least, least};
    std::sort(all.begin(), all.end());
    // Index n/50 drops 2% at each end: of 100 values it takes the 3rd and 98th in sorted order.
    // With fewer than 50 values n/50 is 0, so the full minimum and maximum are used.
    const double low = all[all.size() / 50], high = all[all.size() - 1 - all.size() / 50];
    // Pad is 20% of the span, but at least least. Low 1 and high 3 give a pad of 0.4 and a range
    // of 0.6 to 3.4.
    const double pad = std::max((high - low) * 0.2, least);
    return {low - pad, high + pad};
}

}  // namespace

QColor ChannelColour(size_t channel)
{
    // Only two colours exist: channel 0 gets the first, every later channel shares the second.
    return channel == 0 ? QColor(31, 102, 180) : QColor(214, 60, 40);
}

void PaintResponse(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const std::vector<Curve> curves = ResponseCurves(input, [](const ChannelResult& r) {
        std::vector<double> v;
        for (const measure::ResponsePoint& p : r.Response)
            v.push_back(p.Db);
        return v;
    });
    // Used when there is no curve at all.
    double low = -20.0, high = 5.0;
    if (!curves.empty()) {
        auto [lowest, highest] = Extent(curves);
        // No finite value anywhere: the range is built around 0 dB.
        if (lowest > highest)
            lowest = highest = 0.0;
        // High rounds highest + 1 up to a multiple of 5. Low rounds lowest − 1 down to a multiple
        // of 5, then is held between 20 and 100 dB below high. Highest 3.2 and lowest -42 give 5
        // and -45; lowest -3 would give -5, widened to -15.
        high = 5.0 * std::ceil((highest + 1.0) / 5.0);
        low = std::clamp(5.0 * std::floor((lowest - 1.0) / 5.0), high - 100.0, high - 20.0);
    }
    const QString title = Relative(input, QStringLiteral("Frequency response (dB)"));
    FrequencyPlot(painter, rect, title, input, curves, low, high,
                  [&](const QRectF& area, const FrequencyRange& range) {
                      // The spread between averaged sweeps, as a band behind each curve.
                      if (!input.Current)
                          return;
                      // The spread band is drawn only for the current measurement's channels, not
                      // for overlays.
                      painter.setClipRect(area);
                      for (size_t c = 0; c < input.Current->Channels.size(); ++c) {
                          const std::vector<measure::SpreadPoint>& spread = input.Current->Channels[c].Spread;
                          if (spread.empty())
                              continue;
                          QPolygonF band;
                          // Same containment as DrawCurves: y is held within one area height
                          // beyond the frame.
                          const auto y = [&](double db) {
                              return std::clamp(area.bottom() - (db - low) / (high - low) * area.height(),
                                                area.top() - area.height(), area.bottom() + area.height());
                          };
                          // Along the high edge forward, then back along the low edge, so the
                          // polygon closes into a band.
                          for (const measure::SpreadPoint& p : spread)
                              band << QPointF(XOfHz(area, range, p.Hz), y(p.HighDb));
                          for (auto p = spread.rbegin(); p != spread.rend(); ++p)
                              band << QPointF(XOfHz(area, range, p->Hz), y(p->LowDb));
                          QColor fill = ChannelColour(c);
                          fill.setAlpha(60);
                          painter.setPen(Qt::NoPen);
                          painter.setBrush(fill);
                          painter.drawPolygon(band);
                          // The brush must be cleared, or DrawCurves' drawPath on this same
                          // painter would fill the curves.
                          painter.setBrush(Qt::NoBrush);
                      }
                      painter.setClipping(false);
                  });
    painter.restore();
}

void PaintPhase(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    std::vector<Curve> curves = ResponseCurves(input, [](const ChannelResult& r) {
        std::vector<double> v;
        for (const measure::ResponsePoint& p : r.Response)
            v.push_back(p.Degrees);
        return v;
    });
    // A wrap is a break, not a line across the plot.
    for (Curve& c : curves) {
        std::vector<std::pair<double, double>> broken;
        for (size_t i = 0; i < c.Points.size(); ++i) {
            // Neighbours more than 180 degrees apart are taken as a wrap, such as 170 then -175 (a
            // difference of 345). A NaN point at the new frequency is inserted before the point,
            // so DrawCurves lifts the pen there.
            if (i > 0 && std::fabs(c.Points[i].second - c.Points[i - 1].second) > 180.0)
                broken.emplace_back(c.Points[i].first, std::numeric_limits<double>::quiet_NaN());
            broken.push_back(c.Points[i]);
        }
        c.Points = std::move(broken);
    }
    FrequencyPlot(painter, rect, Relative(input, QStringLiteral("Phase, latency removed (degrees)")), input,
                  curves, -180.0, 180.0);
    painter.restore();
}

void PaintUnwrappedPhase(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const std::vector<Curve> curves =
        ResponseCurves(input, [](const ChannelResult& r) { return measure::UnwrappedDegrees(r.Response); });
    // With no curves this starts from ±180.
    auto [low, high] = curves.empty() ? std::pair<double, double>{-180.0, 180.0} : Extent(curves);
    // A flat curve has high == low; it is widened by 180 each way, so -90 becomes -270 to 90.
    if (!(high > low)) {
        low -= 180.0;
        high += 180.0;
    }
    // The limits are rounded outward to multiples of the step TickStep gives for about eight
    // ticks, so the grid starts and ends on a tick.
    const double step = TickStep(high - low, 8);
    FrequencyPlot(painter, rect,
                  Relative(input, QStringLiteral("Phase unwrapped, latency removed (degrees)")), input,
                  curves, std::floor(low / step) * step, std::ceil(high / step) * step);
    painter.restore();
}

void PaintGroupDelay(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const std::vector<Curve> curves =
        ResponseCurves(input, [](const ChannelResult& r) { return measure::GroupDelayMs(r.Response); });
    // Percentile limits keep a few extreme delays at the band edges from squashing the rest; least
    // is 0.1 ms.
    const auto [low, high] = RobustExtent(curves, 0.1);
    FrequencyPlot(painter, rect, Relative(input, QStringLiteral("Group delay beyond the latency (ms)")),
                  input, curves, low, high);
    painter.restore();
}

void PaintDistortion(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const QRectF area = DataArea(rect, QFontMetricsF(painter.font()));
    Frame(painter, rect, area, QStringLiteral("Distortion against frequency (dB)"));
    const Analysis* a = input.Current;
    // Only channel 0 of the current measurement is shown; overlays are not used here.
    const std::vector<measure::DistortionPoint>* points =
        a && !a->Channels.empty() && !a->Channels[0].Distortion.empty() ? &a->Channels[0].Distortion
                                                                        : nullptr;
    FrequencyRange range;
    if (points) {
        range.From = points->front().Hz;
        // To is at least twice From, so a single point at 1 kHz still gives a 1 to 2 kHz axis with
        // a nonzero span.
        range.To = std::max(points->back().Hz, range.From * 2.0);
    }
    std::vector<Curve> curves;
    static const char* const kNames[] = {"2nd", "3rd", "4th", "5th", "THD"};
    // k runs one past the last harmonic index; that final pass builds the THD curve.
    for (size_t k = 0; k <= measure::kHarmonics; ++k) {
        Curve measured{QString::fromLatin1(kNames[k]), kHarmonicColours[k], Qt::SolidLine, {}};
        Curve bound{QString(), kHarmonicColours[k], Qt::DotLine, {}};
        for (size_t i = 0; points && i < points->size(); ++i) {
            const measure::DistortionPoint& p = (*points)[i];
            // THD percent is turned into dB: 1% gives 20·log10(0.01) = -40 dB, 0.1% gives -60 dB.
            // A missing value becomes NaN below and breaks the line.
            const auto& value =
                k < measure::kHarmonics
                    ? p.HarmonicsDb[k]
                    : (p.ThdPercent ? std::optional<double>(20.0 * std::log10(*p.ThdPercent / 100.0))
                                    : std::nullopt);
            constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
            // The noise bound exists only for harmonics; NaN where it is absent breaks the dotted
            // line.
            const double most = k < measure::kHarmonics && p.BoundsDb[k] ? *p.BoundsDb[k] : kNone;
            measured.Points.emplace_back(p.Hz, value.value_or(kNone));
            bound.Points.emplace_back(p.Hz, most);
        }
        curves.push_back(std::move(measured));
        // THD gets no bound curve.
        if (k < measure::kHarmonics)
            curves.push_back(std::move(bound));
    }
    const auto [lowest, highest] = Extent(curves);
    // Bounds are included in the extent. Low floors lowest − 10 to a multiple of 20 but never
    // above -120; high ceils to a multiple of 20 but never below 0. Lowest -135 and highest -30
    // give -160 to 0. With no finite values the range is -120 to 0.
    const double low =
        lowest <= highest ? std::min(-120.0, 20.0 * std::floor((lowest - 10.0) / 20.0)) : -120.0;
    const double high = lowest <= highest ? std::max(0.0, 20.0 * std::ceil(highest / 20.0)) : 0.0;
    ValueGrid(painter, area, low, high, 6);
    FrequencyAxis(painter, area, range);
    painter.drawRect(area);
    DrawCurves(
        painter, area, curves,
        [&](double hz, double v) {
            return QPointF(XOfHz(area, range, hz), area.bottom() - (v - low) / (high - low) * area.height());
        },
        1.5);
    // Bound curves have empty names, so a hand-made legend is used instead of CurveLegend: one
    // entry per measured curve plus a single grey dotted entry standing for every bound.
    if (points) {
        std::vector<LegendEntry> entries;
        for (size_t k = 0; k <= measure::kHarmonics; ++k)
            entries.push_back({QString::fromLatin1(kNames[k]), kHarmonicColours[k]});
        entries.push_back({QStringLiteral("below noise (at most)"), kAxis, Qt::DotLine});
        Legend(painter, area, entries, Qt::AlignRight | Qt::AlignTop);
    }
    painter.restore();
}

void PaintImpulse(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const Analysis* a = input.Current;
    const QRectF area = DataArea(rect, QFontMetricsF(painter.font()));
    Frame(painter, rect, area, QStringLiteral("Impulse response"));
    // Defaults used when channel 0 has no impulse samples.
    double first = -2.0, last = 20.0, peak = 1.0;
    if (a && !a->Channels.empty() && !a->Channels[0].Impulse.empty()) {
        first = Drawable(a->Channels[0].ImpulseStartMs);
        // The time axis spans channel 0's samples: at 48000 Hz, 961 samples cover 1000·960/48000 =
        // 20 ms after the start. Other channels are plotted against their own start times.
        last = first + 1000.0 * static_cast<double>(a->Channels[0].Impulse.size() - 1) / a->Rate;
        peak = 0.0;
        for (const ChannelResult& r : a->Channels)
            for (const double v : r.Impulse)
                if (std::isfinite(v))
                    peak = std::max(peak, Drawable(std::fabs(v)));
        // An all-zero or all-NaN impulse falls back to 1, so the value range never collapses to
        // zero.
        if (!(peak > 0.0))
            peak = 1.0;
    }
    // 10% headroom, symmetric about zero.
    const double top = peak * 1.1;
    ValueGrid(painter, area, -top, top, 6);
    const QFontMetricsF metrics(painter.font());
    for (const double ms : LinearTicks(first, last, 8)) {
        // Linear ms mapping from first at the left edge to last at the right edge.
        const qreal x = area.left() + (ms - first) / (last - first) * area.width();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        painter.setPen(kAxis);
        painter.drawText(QRectF(x - 40, area.bottom() + 2, 80, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, QString::number(ms, 'g', 6));
    }
    painter.drawText(QRectF(area.left(), area.bottom() + metrics.height(), area.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("ms from the peak"));
    painter.drawRect(area);
    if (a) {
        std::vector<Curve> curves;
        for (size_t c = 0; c < a->Channels.size(); ++c) {
            Curve curve{ChannelName(c), ChannelColour(c), Qt::SolidLine, {}};
            const ChannelResult& r = a->Channels[c];
            for (size_t i = 0; i < r.Impulse.size(); ++i)
                curve.Points.emplace_back(r.ImpulseStartMs + 1000.0 * static_cast<double>(i) / a->Rate,
                                          r.Impulse[i]);
            curves.push_back(std::move(curve));
        }
        DrawCurves(
            painter, area, curves,
            [&](double ms, double v) {
                return QPointF(area.left() + (ms - first) / (last - first) * area.width(),
                               area.bottom() - (v + top) / (2.0 * top) * area.height());
            },
            1.0);
        CurveLegend(painter, area, curves, Qt::AlignRight | Qt::AlignTop);
    }
    painter.restore();
}

void PaintHarmonics(QPainter& painter, const QRectF& rect, const TPlotInput& input)
{
    painter.save();
    const Analysis* a = input.Current;
    const QRectF area = DataArea(rect, QFontMetricsF(painter.font()));
    // At 1000 Hz and above the reference is shown in kHz, so 1000 reads "1 kHz".
    const QString title =
        a ? QStringLiteral("Harmonics of %1 (dB)")
                .arg(a->ReferenceHz >= 1000.0
                         ? QString::number(a->ReferenceHz / 1000.0, 'g', 4) + QStringLiteral(" kHz")
                         : QString::number(a->ReferenceHz, 'g', 4) + QStringLiteral(" Hz"))
          : QStringLiteral("Harmonics (dB)");
    Frame(painter, rect, area, title);
    // The top is fixed at 0 dB; the bottom starts at -120 and drops in 20 dB steps to leave 10 dB
    // under the weakest harmonic. A harmonic at -133 dB gives floor(-143/20)·20 = -160.
    double low = -120.0;
    if (a)
        for (const ChannelResult& r : a->Channels)
            for (const auto& h : r.HarmonicsDb)
                if (h)
                    low = std::min(low, 20.0 * std::floor((Drawable(*h) - 10.0) / 20.0));
    ValueGrid(painter, area, low, 0.0, 6);
    const QFontMetricsF metrics(painter.font());
    // One group per harmonic from the first to the last; kNames holds a label for each.
    constexpr int kCount = measure::kLastHarmonic - measure::kFirstHarmonic + 1;
    const qreal group = area.width() / kCount;
    const size_t channels = a ? a->Channels.size() : 1;
    // The channels' bars share 60% of a group, starting 20% in, and each fills 90% of its slot. A
    // 100 px group with two channels gives 30 px slots at 20 and 50, each filled 27 px wide.
    const qreal bar = group * 0.6 / static_cast<qreal>(std::max<size_t>(channels, 1));
    static const char* const kNames[kCount] = {"2nd", "3rd", "4th", "5th"};
    for (int k = 0; k < kCount; ++k) {
        const qreal left = area.left() + group * k;
        painter.setPen(kAxis);
        painter.drawText(QRectF(left, area.bottom() + 2, group, metrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(kNames[k]));
        if (!a)
            continue;
        for (size_t c = 0; c < channels; ++c) {
            const ChannelResult& r = a->Channels[c];
            const QRectF slot(left + group * 0.2 + bar * static_cast<qreal>(c), area.top(), bar,
                              area.height());
            // k counts from the first harmonic, not from the fundamental.
            const auto& h = r.HarmonicsDb[static_cast<size_t>(k)];
            if (!h) {
                // A harmonic within the sweep that has no number did not
                // stand clear of the noise.
                const double top = r.Response.empty() ? 0.0 : r.Response.back().Hz;
                // The harmonic's frequency is (k + first harmonic) × reference; it counts as
                // within the sweep up to the last response frequency, with a relative tolerance of
                // 1e-9 against rounding.
                const bool within = (k + measure::kFirstHarmonic) * a->ReferenceHz <= top * (1.0 + 1e-9);
                painter.setPen(kAxis);
                if (!within) {
                    painter.drawText(slot.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom,
                                     QStringLiteral("-"));
                    continue;
                }
                painter.save();
                // Origin at the slot's bottom centre, turned a quarter anticlockwise, so the text
                // reads upward along the bar's place.
                painter.translate(slot.center().x(), slot.bottom() - 4);
                painter.rotate(-90);
                painter.setPen(ChannelColour(c));
                painter.drawText(QRectF(0, -metrics.height() / 2, area.height(), metrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("below noise"));
                painter.restore();
                continue;
            }
            // Values are held to [low, 0]; with low -120, -60 dB fills half the height, and
            // anything above 0 dB fills it all.
            const qreal y = area.bottom() - (std::clamp(*h, low, 0.0) - low) / -low * area.height();
            painter.fillRect(QRectF(slot.left(), y, slot.width() * 0.9, area.bottom() - y), ChannelColour(c));
        }
    }
    painter.setPen(kAxis);
    painter.drawRect(area);
    if (a) {
        // The highest harmonics stand lowest, so their corner stays free.
        std::vector<LegendEntry> entries;
        // Each channel's THD; the channel name is added only when there is more than one channel.
        for (size_t c = 0; c < channels; ++c)
            entries.push_back({(channels > 1 ? ChannelName(c) + QStringLiteral(": ") : QString()) +
                                   QStringLiteral("THD %1 %").arg(a->Channels[c].ThdPercent, 0, 'g', 4),
                               ChannelColour(c)});
        Legend(painter, area, entries, Qt::AlignRight | Qt::AlignTop);
    }
    painter.restore();
}

void PaintPlots(QPainter& painter, const QRectF& rect, const TPlotInput& input, const QStringList& caption)
{
    const QFontMetricsF metrics(painter.font());
    // One line per caption line plus half a line of space beneath; no room at all for an empty
    // caption.
    const qreal captionHeight =
        metrics.height() * (static_cast<qreal>(caption.size()) + (caption.isEmpty() ? 0.0 : 0.5));
    painter.fillRect(rect, Qt::white);
    painter.setPen(kAxis);
    for (qsizetype i = 0; i < caption.size(); ++i)
        painter.drawText(QRectF(rect.left() + 8, rect.top() + 4 + metrics.height() * static_cast<qreal>(i),
                                rect.width() - 16, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, caption[i]);
    const QRectF plots = rect.adjusted(0, captionHeight, 0, 0);
    // The response fills the top half; the bottom half is split into a 2 × 2 grid of impulse,
    // harmonics, distortion and group delay. Each Paint function saves and restores the painter,
    // so pen and clip settings do not leak between cells.
    const QRectF top(plots.left(), plots.top(), plots.width(), plots.height() * 0.5);
    // Taken as the remainder so the two halves add up to exactly the plots height.
    const qreal half = plots.height() - top.height();
    const qreal width = plots.width() / 2;
    PaintResponse(painter, top, input);
    const QRectF cells[] = {QRectF(plots.left(), top.bottom(), width, half / 2),
                            QRectF(plots.left() + width, top.bottom(), width, half / 2),
                            QRectF(plots.left(), top.bottom() + half / 2, width, half / 2),
                            QRectF(plots.left() + width, top.bottom() + half / 2, width, half / 2)};
    PaintImpulse(painter, cells[0], input);
    PaintHarmonics(painter, cells[1], input);
    PaintDistortion(painter, cells[2], input);
    PaintGroupDelay(painter, cells[3], input);
}

TPlot::TPlot(Painter paint, QWidget* parent) : QWidget(parent), paint_(paint)
{
    setMinimumSize(260, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPlot::SetAnalysis(const Analysis* analysis)
{
    // Replaces the whole input: any overlays and reference are dropped.
    input_ = TPlotInput{analysis, {}, {}};
    // update schedules a repaint rather than painting at once.
    update();
}

void TPlot::SetInput(TPlotInput input)
{
    input_ = std::move(input);
    update();
}

void TPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_(painter, QRectF(rect()), input_);
}

TResponsePlot::TResponsePlot(QWidget* parent) : TPlot(&PaintResponse, parent)
{
    // Tracking makes mouse moves arrive without a button held, which the cursor line needs.
    setMouseTracking(true);
    setMinimumSize(420, 220);
}

double TResponsePlot::HzAt(double x) const
{
    // Returns 0 when there is no current measurement.
    if (!input_.Current)
        return 0.0;
    const QRectF area = ResponseArea(QRectF(rect()), font());
    const FrequencyRange range = RangeOf(input_);
    // The inverse of XOfHz: From·(To/From)^fraction. From 20 to 20000 Hz, a third of the way
    // across gives 200 Hz. It uses the widget font, matching the painter created on the widget.
    return range.From * std::pow(range.To / range.From, (x - area.left()) / area.width());
}

double TResponsePlot::XOf(double hz) const
{
    // NaN when there is no current measurement, so callers can tell there is no position.
    if (!input_.Current)
        return std::numeric_limits<double>::quiet_NaN();
    return XOfHz(ResponseArea(QRectF(rect()), font()), RangeOf(input_), hz);
}

void TResponsePlot::paintEvent(QPaintEvent* event)
{
    // The base plot is painted first; its painter ends with that call, so a second painter on the
    // same widget draws the cursor line on top.
    TPlot::paintEvent(event);
    const QRectF area = ResponseArea(QRectF(rect()), font());
    // cursorX_ of -1, as set on leave, lies left of any area and hides the line.
    if (!input_.Current || cursorX_ < area.left() || cursorX_ > area.right())
        return;
    QPainter painter(this);
    painter.setPen(QPen(kAxis, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(cursorX_, area.top()), QPointF(cursorX_, area.bottom()));
}

void TResponsePlot::mouseMoveEvent(QMouseEvent* event)
{
    // The repaint is scheduled before the text is emitted, so the line and the text follow the
    // same position.
    cursorX_ = event->position().x();
    update();
    const QRectF area = ResponseArea(QRectF(rect()), font());
    const bool inside = input_.Current && cursorX_ >= area.left() && cursorX_ <= area.right();
    // The cursor text is sent only while the pointer is over the data area of a current
    // measurement; otherwise an empty string is emitted, so listeners can clear what they show.
    emit CursorMoved(inside ? QString::fromStdString(measure::CursorText(*input_.Current, HzAt(cursorX_)))
                            : QString());
}

void TResponsePlot::leaveEvent(QEvent*)
{
    // -1 lies left of every data area, whose left edge is at least the label width plus 8, so the
    // next paint draws no line.
    cursorX_ = -1.0;
    update();
    emit CursorMoved(QString());
}

}  // namespace orv
