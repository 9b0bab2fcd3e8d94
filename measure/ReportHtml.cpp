/*
 * Builds a sound-card report from one or more measurement runs: an HTML page with tables, SVG
 * plots and a JSON form of the same runs. ReportTablesHtml writes a facts table, path checks, a
 * figures table and a level-linearity table. Each figure comes from a Row in Rows(), and Cell
 * gathers it across runs, taking withheld entries before values and showing a median with its
 * range. ReportPlots draws only the first run: it fills PlotAxes, lets FitY pick the level range,
 * then hands each plot to SvgPlot. SvgPlot maps data through Mapping onto a fixed 760 by 300
 * canvas and thins each series with Columns.
 */
#include "measure/ReportHtml.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "common/PrintableText.h"
#include "measure/Report.h"

namespace orv::measure {

namespace {

// Fixed canvas in pixels; the margins leave room for the title above, the Y tick labels on the
// left, and the X tick labels and axis name below.
constexpr int kWidth = 760;
constexpr int kHeight = 300;
constexpr int kLeft = 64, kRight = 16, kTop = 30, kBottom = 44;
// Series take these colours by index, wrapping after six.
constexpr const char* kColours[] = {"#1f5fbf", "#c0392b", "#2e8b57", "#d4820a", "#7d3c98", "#555555"};

// Every number in the output goes through FormatNumber, so the decimal point does not depend on
// the locale.
std::string Number(const char* format, double v)
{
    return FormatNumber(format, v);
}

// SVG coordinates are written with one decimal place.
std::string Px(double v)
{
    return Number("%.1f", v);
}

// From 1000 Hz up the value is shown in kHz with a "k", and %g drops trailing zeros: 2000 gives
// "2k", 1500 gives "1.5k", 500 gives "500".
std::string HzText(double hz)
{
    if (hz >= 1000.0)
        return Number("%g", hz / 1000.0) + "k";
    return Number("%g", hz);
}

// Turns data values into pixel positions inside the plot frame.
struct Mapping {
    PlotAxes A;
    double X(double x) const
    {
        // The fraction t of the way across the X range, on a log or a linear scale; it is not
        // clamped. Example: log axis from 20 to 20000, x = 632.5 gives t = 0.5, so the pixel is 64
        // + 0.5 * 680 = 404.
        const double t =
            A.LogX ? std::log(x / A.XMin) / std::log(A.XMax / A.XMin) : (x - A.XMin) / (A.XMax - A.XMin);
        return kLeft + t * (kWidth - kLeft - kRight);
    }
    double Y(double y) const
    {
        // Values are clamped to the Y range, so anything below YMin lies on the bottom edge; this
        // is how digital silence ends up on the floor.
        const double t = (std::clamp(y, A.YMin, A.YMax) - A.YMin) / (A.YMax - A.YMin);
        // SVG y grows downward, so YMin maps to 256 and YMax maps to 30.
        return kHeight - kBottom - t * (kHeight - kTop - kBottom);
    }
};

// The series reduced to one minimum and one maximum per pixel column, in
// order, so that a narrow peak of a spectrum survives.
std::vector<std::pair<double, double>> Columns(const Mapping& m,
                                               const std::vector<std::pair<double, double>>& points)
{
    // Points within one pixel column are grouped only while they come one after another; a column
    // reached again later starts a new group.
    std::vector<std::pair<double, double>> out;
    // Starting at -1 makes the first flush do nothing.
    int column = -1;
    std::pair<double, double> low, high;
    const auto flush = [&] {
        if (column < 0)
            return;
        // The column's minimum and maximum are written in frequency order so the polyline still
        // runs left to right. Example: (100, -10) and (101, -3) in one column give low, then high;
        // a column holding a single point gives that point once.
        if (low.first < high.first)
            out.insert(out.end(), {low, high});
        else if (low == high)
            out.push_back(low);
        else
            out.insert(out.end(), {high, low});
    };
    for (const auto& p : points) {
        // Non-finite points and points outside the X range are dropped, which keeps Mapping::X
        // away from values outside its range.
        if (!std::isfinite(p.first) || !std::isfinite(p.second) || p.first < m.A.XMin || p.first > m.A.XMax)
            continue;
        // Truncation picks the pixel column the point falls in.
        const int at = static_cast<int>(m.X(p.first));
        if (at != column) {
            flush();
            column = at;
            low = high = p;
        } else {
            if (p.second < low.second)
                low = p;
            if (p.second > high.second)
                high = p;
        }
    }
    // Writes out the last column.
    flush();
    return out;
}

// One line of the figures table. Value returns nothing when a run has no figure. Unit is appended
// after the formatted number and also picks how Shown prints it. A row that is not PerChannel
// holds one value per run and spans all the channel columns.
struct Row {
    std::string Name;
    std::string Definition;
    std::function<std::optional<double>(const SuiteResult&, size_t)> Value;
    std::string Unit;
    const char* Format = "%.1f";
    bool PerChannel = true;
    // The key under which the analysis withholds the figure, if it can.
    std::string Key = {};
};

// The entry that withholds a row's figure in a run, or nothing.
const WithheldFigure* HeldIn(const SuiteResult& r, const Row& row, size_t channel)
{
    // A row without a key is never withheld.
    if (row.Key.empty())
        return nullptr;
    // Per-channel rows look in that channel's withheld list; the other rows look in the run's
    // list.
    return row.PerChannel ? FindWithheld(r.Channels[channel].Withheld, row.Key)
                          : FindWithheld(r.Withheld, row.Key);
}

// Beyond this a level is a digital path's, beyond any converter's: the
// tables say so, and the plots draw it on their floor.
constexpr double kSilenceDb = -150.0;

// What a person reads for a figure.
std::string Shown(double v, const Row& row)
{
    // The units are compared as exact strings, so a new dB unit must be added here to get the ±150
    // limits. Example: -163.2 in " dB" reads "below -150 dB".
    if (row.Unit == " dB" || row.Unit == " dBFS" || row.Unit == " dBFS(A)") {
        if (v < kSilenceDb)
            return "below -150" + row.Unit;
        if (v > -kSilenceDb)
            return "above 150" + row.Unit;
    }
    // Percentages below 0.0001 are shown as a bound instead of digits that would all be zero.
    if (row.Unit == " %" && v < 1e-4)
        return "below 0.0001 %";
    return Number(row.Format, v) + row.Unit;
}

std::string HeldText(const WithheldFigure& w, const Row& row)
{
    // The reason, and if the entry carries a bound, that bound formatted like the figure itself.
    return "withheld: " + w.Reason + (w.BoundDb ? "; at most " + Shown(*w.BoundDb, row) : std::string());
}

// For each run, a withheld entry takes precedence over a value. The first withheld entry is kept
// for its reason and the withheld runs are counted. A run with neither adds nothing.
std::string Cell(const std::vector<SuiteResult>& runs, const Row& row, size_t channel)
{
    std::vector<double> values;
    const WithheldFigure* held = nullptr;
    size_t heldRuns = 0;
    for (const SuiteResult& r : runs) {
        if (const WithheldFigure* w = HeldIn(r, row, channel)) {
            held = held ? held : w;
            ++heldRuns;
        } else if (const auto v = row.Value(r, channel)) {
            values.push_back(*v);
        }
    }
    // The count is shown only below cells that also hold values; a cell with no values shows the
    // withheld reason instead.
    const std::string alsoHeld = heldRuns > 0 ? "<br><small>withheld in " + std::to_string(heldRuns) +
                                                    " of " + std::to_string(runs.size()) + " runs</small>"
                                              : "";
    // The literal "none" is what the linearity table checks for to put its own text in.
    if (values.empty())
        return held ? HtmlText(HeldText(*held, row)) : "none";
    if (values.size() == 1)
        return HtmlText(Shown(values[0], row)) + alsoHeld;
    std::sort(values.begin(), values.end());
    // With an even count the median is the mean of the middle two. Example: 1, 2, 4, 8 gives 3,
    // with "1 to 8" below it.
    const double median = values.size() % 2 == 1
                              ? values[values.size() / 2]
                              : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2.0;
    return HtmlText(Shown(median, row)) + "<br><small>" + HtmlText(Shown(values.front(), row)) + " to " +
           HtmlText(Shown(values.back(), row)) + "</small>" + alsoHeld;
}

// Table order follows this list. Rows given only up to the format are per channel and never
// withheld. Both THD+N rows use the key "thd_n_db", so withholding one withholds the other.
std::vector<Row> Rows()
{
    using R = const SuiteResult&;
    std::vector<Row> rows = {
        {"Level of the -1 dBFS tone",
         "The 1 kHz tone's fundamental by a four-parameter sine fit; a full-scale sine reads 0 dBFS.",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].Fundamental.LevelDbfs); }, " dBFS",
         "%.3f"},
        {"Frequency error",
         "(measured - nominal) / nominal x 10^6 of the 1 kHz tone: positive when the recorder's clock runs "
         "slow against the player's.",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].FrequencyErrorPpm); }, " ppm",
         "%+.2f"},
        {"THD",
         "Harmonics 2 to 10 of the -1 dBFS 1 kHz tone within 20 Hz to 20 kHz, RMS-summed, against the "
         "fundamental.",
         [](R r, size_t c) { return r.Channels[c].ThdDb; }, " dB", "%.1f", true, "thd_db"},
        {"THD+N",
         "Everything but the fundamental (notched by the fitted sine) within 20 Hz to 20 kHz, RMS, against "
         "the fundamental's RMS.",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].ThdNDb); }, " dB", "%.1f", true,
         "thd_n_db"},
        {"THD+N", "The same as a percentage.",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].ThdNPercent); }, " %", "%.5f", true,
         "thd_n_db"},
        {"Noise",
         "RMS of the silence within 20 Hz to 20 kHz, DC removed, against full scale 1.0 (a full-scale sine "
         "would read -3.01 dBFS).",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].NoiseDbfs); }, " dBFS"},
        {"Noise, A-weighted", "The same through the A-weighting curve (0 dB at 1 kHz).",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].NoiseDbfsA); }, " dBFS(A)", "%.1f",
         true, "noise_dbfs_a"},
        {"Dynamic range",
         "AES17: 60 dB minus the A-weighted THD+N of a -60 dBFS 1 kHz tone, relative to that tone.",
         [](R r, size_t c) { return r.Channels[c].DynamicRangeDb; }, " dB", "%.1f", true, "dynamic_range_db"},
        {"Signal-to-noise ratio", "A full-scale sine's RMS (-3.01 dBFS) against the unweighted noise.",
         [](R r, size_t c) { return std::optional<double>(r.Channels[c].SnrDb); }, " dB", "%.1f", true,
         "snr_db"},
        {"IMD SMPTE",
         "60 Hz and 7 kHz at 4:1, combined peak -1 dBFS: 100 x sqrt(A(7k-120)^2 + A(7k-60)^2 + A(7k+60)^2 + "
         "A(7k+120)^2) / A(7k).",
         [](R r, size_t c) { return r.Channels[c].ImdSmptePercent; }, " %", "%.5f", true,
         "imd_smpte_percent"},
        {"IMD CCIF",
         "19 and 20 kHz at 1:1, combined peak -1 dBFS: 20 log10(sqrt(A(1k)^2 + A(18k)^2 + A(21k)^2) / "
         "sqrt(A(19k)^2 + A(20k)^2)).",
         [](R r, size_t c) { return r.Channels[c].ImdCcifDb; }, " dB", "%.1f", true, "imd_ccif_db"},
        {"Gain at 1 kHz", "From the sweep: received against sent.",
         [](R r, size_t c) { return std::optional<double>(r.Sweep.Channels[c].GainDb); }, " dB", "%+.3f"},
        {"Latency", "From the sweep's impulse response, from the first played frame.",
         [](R r, size_t c) { return std::optional<double>(r.Sweep.Channels[c].LatencyMs); }, " ms", "%.3f"},
    };
    // The crosstalk rows read run-level values and ignore the channel index. The table leaves them
    // out when there is only one channel.
    rows.push_back({"Crosstalk 1 to 2",
                    "Channel 1 alone plays the -1 dBFS 1 kHz tone: channel 2's level at its frequency "
                    "against channel 1's.",
                    [](R r, size_t) { return r.CrosstalkLeftToRightDb; }, " dB", "%.1f", false,
                    "crosstalk_db.left_to_right"});
    rows.push_back({"Crosstalk 2 to 1", "Likewise the other way round.",
                    [](R r, size_t) { return r.CrosstalkRightToLeftDb; }, " dB", "%.1f", false,
                    "crosstalk_db.right_to_left"});
    return rows;
}

std::string ChannelName(size_t channels, size_t c)
{
    // A single channel is just "Channel"; otherwise channels are numbered from 1.
    return channels == 1 ? std::string("Channel") : "Channel " + std::to_string(c + 1);
}

std::vector<PlotSeries> PerChannel(
    const SuiteResult& r, const std::string& what,
    const std::function<std::vector<std::pair<double, double>>(size_t)>& points)
{
    // One series per channel of r, named by ChannelName with the optional suffix, with points(c)
    // supplying the data.
    std::vector<PlotSeries> s;
    for (size_t c = 0; c < r.Channels.size(); ++c)
        s.push_back({ChannelName(r.Channels.size(), c) + (what.empty() ? "" : " " + what), points(c)});
    return s;
}

std::vector<std::pair<double, double>> Points(const std::vector<SpectrumPoint>& spectrum)
{
    // Turns spectrum bins into (Hz, dB) pairs for plotting.
    std::vector<std::pair<double, double>> p;
    p.reserve(spectrum.size());
    for (const SpectrumPoint& s : spectrum)
        p.emplace_back(s.Hz, s.Db);
    return p;
}


// A range of whole steps that holds the series, at most span deep; digital
// silence below kSilenceDb lies on its floor.
void FitY(PlotAxes& a, const std::vector<PlotSeries>& series, double span, double step)
{
    // Setting this makes SvgPlot print the floor note whenever a point lies below it.
    a.SilenceBelow = kSilenceDb;
    // Only finite points inside the X range count, and each is raised to the floor, so a -400 dB
    // bin widens the range no further than -150.
    double low = 1e300, high = -1e300;
    bool silence = false;
    for (const PlotSeries& s : series)
        for (const auto& p : s.Points)
            if (std::isfinite(p.second) && p.first >= a.XMin && p.first <= a.XMax) {
                silence = silence || p.second < kSilenceDb;
                low = std::min(low, std::max(p.second, kSilenceDb));
                high = std::max(high, std::max(p.second, kSilenceDb));
            }
    // With no usable points the range falls back to -1 to 1 before rounding.
    if (low > high) {
        low = -1.0;
        high = 1.0;
    }
    // One extra step below the floor keeps the floor line inside the frame.
    if (silence)
        low -= step;
    // A quarter step of headroom, then rounding out to whole steps. After that, span caps the
    // depth and the range is kept at least two steps tall. Example: high -20, silence at -150,
    // step 20, span 200 gives YMax = ceil(-0.75) * 20 = 0 and YMin = max(floor(-8.75) * 20, -200)
    // = -180.
    a.YMax = std::ceil((high + step / 4) / step) * step;
    a.YMin = std::max(std::floor((low - step / 4) / step) * step, a.YMax - span);
    if (a.YMax - a.YMin < 2 * step)
        a.YMin = a.YMax - 2 * step;
}

}  // namespace

double TickStep(double span, int most)
{
    // Picks the smallest of 1, 2, 5 or 10 times a power of ten that is at least span / most.
    // Example: span 180, most 6 gives rough 30, decade 10, step 50.
    const double rough = span / most;
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= rough)
            return m * decade;
    // Reached only when no comparison held, such as a NaN rough.
    return 10.0 * decade;
}

std::vector<double> LinearTicks(double low, double high, int most)
{
    std::vector<double> ticks;
    // An empty, reversed or non-finite range, or a zero count, gives no ticks.
    if (!(std::isfinite(low) && std::isfinite(high) && low < high && most > 0))
        return ticks;
    const double step = TickStep(high - low, most);
    // An infinite span, or one too narrow for a step to be told from zero.
    if (!(std::isfinite(step) && step > 0.0))
        return ticks;
    // The first multiple of the step at or above low. Example: -180 to 0 with step 50 starts at
    // -150 and gives -150, -100, -50, 0.
    const double first = std::ceil(low / step) * step;
    // Counted rather than stepped: where first + step == first, adding the
    // step would never pass high.
    for (int i = 0; i <= most + 1; ++i) {
        const double tick = first + i * step;
        // The small tolerance keeps high itself as a tick when rounding puts it just past high.
        if (tick > high + step * 1e-9)
            break;
        // Only strictly increasing ticks are kept. A result within a billionth of a step of zero
        // is written as 0, so its label reads "0" and not a tiny exponent.
        if (ticks.empty() || tick > ticks.back())
            ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

std::vector<double> LogTicks(double low, double high)
{
    std::vector<double> ticks;
    // Needs a positive low below a finite high.
    if (!(low > 0.0 && low < high && std::isfinite(high)))
        return ticks;
    // From about -324 to 308: the loop is bounded by the doubles' exponents.
    const int first = static_cast<int>(std::floor(std::log10(low)));
    const int last = static_cast<int>(std::floor(std::log10(high)));
    // 1, 2 and 5 times each power of ten inside the range. Example: 20 to 20000 gives 20, 50, 100,
    // 200, 500, 1000, 2000, 5000, 10000, 20000.
    for (int e = first; e <= last; ++e)
        for (const double k : {1.0, 2.0, 5.0})
            if (const double tick = k * std::pow(10.0, e); tick >= low && tick <= high)
                ticks.push_back(tick);
    return ticks;
}

std::string HtmlText(const std::string& text)
{
    std::string out;
    // The text passes through PrintableText first; then the four characters below are escaped so
    // it can sit in element content and in double-quoted attributes.
    for (const char ch : PrintableText(text)) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string SvgPlot(const PlotAxes& axes, const std::vector<PlotSeries>& series)
{
    const Mapping m{axes};
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                      "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    // The title goes both into a title element and into visible text at the top left.
    svg += "<title>" + HtmlText(axes.Title) + "</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" font-size=\"13\" font-weight=\"bold\">" +
           HtmlText(axes.Title) + "</text>\n";
    // The grid.
    const auto line = [&](double x1, double y1, double x2, double y2, const char* colour) {
        svg += "<line x1=\"" + Px(x1) + "\" y1=\"" + Px(y1) + "\" x2=\"" + Px(x2) + "\" y2=\"" + Px(y2) +
               "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n";
    };
    const auto label = [&](double x, double y, const std::string& text, const char* anchor) {
        svg += "<text x=\"" + Px(x) + "\" y=\"" + Px(y) + "\" text-anchor=\"" + anchor + "\">" +
               HtmlText(text) + "</text>\n";
    };
    const double bottom = kHeight - kBottom, top = kTop;
    if (axes.LogX) {
        for (const double x : LogTicks(axes.XMin, axes.XMax)) {
            // Exact powers of ten get a darker grid line than the 2 and 5 ticks.
            const bool decade = std::log10(x) == std::floor(std::log10(x));
            line(m.X(x), top, m.X(x), bottom, decade ? "#bbbbbb" : "#e4e4e4");
            label(m.X(x), bottom + 14, HzText(x), "middle");
        }
    } else {
        for (const double x : LinearTicks(axes.XMin, axes.XMax, 8)) {
            line(m.X(x), top, m.X(x), bottom, "#d0d0d0");
            label(m.X(x), bottom + 14, HzText(x), "middle");
        }
    }
    // At most six steps' worth of Y ticks, labelled by %g at the left margin and nudged down to
    // centre on their line.
    for (const double y : LinearTicks(axes.YMin, axes.YMax, 6)) {
        line(kLeft, m.Y(y), kWidth - kRight, m.Y(y), "#d0d0d0");
        label(kLeft - 6, m.Y(y) + 4, Number("%g", y), "end");
    }
    // The frame is drawn after the grid, so it covers the grid's ends.
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
           std::to_string(kWidth - kLeft - kRight) + "\" height=\"" +
           std::to_string(kHeight - kTop - kBottom) + "\" fill=\"none\" stroke=\"#888888\"/>\n";
    label((kLeft + kWidth - kRight) / 2.0, kHeight - 8, axes.XLabel, "middle");
    // The Y axis name is rotated to run upward along the left edge.
    svg += "<text transform=\"translate(14 " + Px((kTop + bottom) / 2.0) +
           ") rotate(-90)\" text-anchor=\"middle\">" + HtmlText(axes.YLabel) + "</text>\n";
    // The lines and the legend.
    for (size_t i = 0; i < series.size(); ++i) {
        const char* colour = kColours[i % std::size(kColours)];
        // Columns keeps at most two points per pixel column, so a dense spectrum still shows its
        // peaks without one vertex per bin.
        const std::vector<std::pair<double, double>> points = Columns(m, series[i].Points);
        // This text closes the stroke attribute's quote and opens stroke-dasharray, leaving its
        // value to be closed by the quote that follows the colour.
        const std::string dashes = series[i].Bound ? "\" stroke-dasharray=\"5 3" : "";
        if (!points.empty()) {
            svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + dashes +
                   "\" stroke-width=\"1.3\" points=\"";
            for (const auto& p : points)
                svg += Px(m.X(p.first)) + "," + Px(m.Y(p.second)) + " ";
            svg += "\"/>\n";
        }
        // Legend entries are stacked from the top right, 14 pixels apart, each a short line in the
        // series' colour and style followed by its name.
        const double lx = kWidth - kRight - 150.0, ly = kTop + 14.0 + 14.0 * static_cast<double>(i);
        svg += "<line x1=\"" + Px(lx) + "\" y1=\"" + Px(ly - 4) + "\" x2=\"" + Px(lx + 18) + "\" y2=\"" +
               Px(ly - 4) + "\" stroke=\"" + colour + dashes + "\" stroke-width=\"1\"/>\n";
        svg +=
            "<text x=\"" + Px(lx + 22) + "\" y=\"" + Px(ly) + "\">" + HtmlText(series[i].Name) + "</text>\n";
    }
    // Digital silence lies on the floor: say so there.
    bool silence = false;
    // Checks the original points, not the thinned ones; only points inside the X range count.
    for (const PlotSeries& s : series)
        for (const auto& p : s.Points)
            silence = silence || (axes.SilenceBelow && p.second < *axes.SilenceBelow &&
                                  p.first >= axes.XMin && p.first <= axes.XMax);
    if (silence)
        label(kLeft + 6, bottom - 5,
              "On the floor: below " + Number("%g", *axes.SilenceBelow) + " (digital silence)", "start");
    return svg + "</svg>\n";
}

std::string ReportTablesHtml(const ReportHeader& header, const std::vector<SuiteResult>& runs)
{
    std::string h;
    h += "<table>\n";
    // The header values are escaped; the fixed names are not.
    const std::pair<const char*, std::string> facts[] = {
        {"Output", header.Output},
        {"Input", header.Input},
        {"Rate", std::to_string(header.Rate) + " Hz"},
        {"Channels", std::to_string(header.Channels)},
        {"Runs", std::to_string(runs.size())},
        {"Measured", header.Date},
        {"Program", "orv-measure (Orvana) " + header.Version},
    };
    for (const auto& [name, value] : facts)
        h += "<tr><th>" + std::string(name) + "</th><td>" + HtmlText(value) + "</td></tr>\n";
    h += "</table>\n";
    // With no runs the report is only this facts table.
    if (runs.empty())
        return h;
    // The first run sets the channel count, the list of path checks and the linearity steps.
    const SuiteResult& first = runs.front();
    const size_t channels = first.Channels.size();

    h += "<h2>Path checks</h2>\n<ul>\n";
    // Checks are matched across runs by position. The sentence shown comes from the first run that
    // warned, otherwise from the first run.
    for (size_t i = 0; i < first.Path.size(); ++i) {
        // The sentence of a run where the check found something, if one did.
        size_t found = 0;
        const PathCheck* shown = &first.Path[i];
        for (const SuiteResult& r : runs)
            if (i < r.Path.size() && r.Path[i].Warning) {
                if (found++ == 0)
                    shown = &r.Path[i];
            }
        h += std::string("<li class=\"") + (found > 0 ? "warning" : "fine") + "\">" +
             HtmlText(shown->Sentence);
        if (runs.size() > 1 && found > 0)
            h += " (in " + std::to_string(found) + " of " + std::to_string(runs.size()) + " runs)";
        h += "</li>\n";
    }
    h += "</ul>\n";

    h += "<h2>Figures</h2>\n";
    if (runs.size() > 1)
        h += "<p>Each figure is the median of " + std::to_string(runs.size()) +
             " runs, with the smallest and the largest below it.</p>\n";
    h += "<table>\n<tr><th>Figure</th>";
    for (size_t c = 0; c < channels; ++c)
        h += "<th>" + ChannelName(channels, c) + "</th>";
    h += "<th>Definition</th></tr>\n";
    for (const Row& row : Rows()) {
        // Run-level rows such as crosstalk mean nothing with one channel.
        if (!row.PerChannel && channels == 1)
            continue;
        h += "<tr><td class=\"figure\">" + HtmlText(row.Name) + "</td>";
        if (row.PerChannel)
            for (size_t c = 0; c < channels; ++c)
                h += "<td>" + Cell(runs, row, c) + "</td>";
        else
            h += "<td colspan=\"" + std::to_string(channels) + "\">" + Cell(runs, row, 0) + "</td>";
        h += "<td>" + HtmlText(row.Definition) + "</td></tr>\n";
    }
    h += "</table>\n<p>Tone levels are peak against full scale (a full-scale sine reads 0 dBFS); noise "
         "levels are RMS "
         "against full scale 1.0. The band is 20 Hz to 20 kHz, or to 0.475 times the rate where that is "
         "lower.</p>\n";

    h += "<h2>Level linearity</h2>\n<p>The 1 kHz tone stepped from 0 to -120 dBFS: the measured level "
         "(narrow-band) "
         "less the set one, &plusmn; three standard deviations of what the noise around it does to it; "
         "\"lost\" where the step does not stand 10 dB clear of that noise, withheld where the step before "
         "it has not decayed.</p>\n"
         "<table>\n<tr><th>Set level</th>";
    for (size_t c = 0; c < channels; ++c)
        h += "<th>" + ChannelName(channels, c) + "</th>";
    h += "</tr>\n";
    // Each set level of the first run's first channel makes one row.
    for (size_t i = 0; i < first.Channels[0].LinearityDb.size(); ++i) {
        h += "<tr><td>" + Number("%.0f", first.Channels[0].LinearityDb[i].first) + " dBFS</td>";
        for (size_t c = 0; c < channels; ++c) {
            // This row has no key, so Cell never sees the withheld entries; they are looked up
            // here by set level instead.
            Row row{"", "",
                    [i](const SuiteResult& r, size_t ch) { return r.Channels[ch].LinearityDb[i].second; },
                    " dB", "%+.2f"};
            const double set = first.Channels[0].LinearityDb[i].first;
            std::optional<double> uncertainty;
            const WithheldFigure* held = nullptr;
            for (const SuiteResult& r : runs) {
                const SuiteChannel& ch = r.Channels[c];
                // The largest uncertainty over all runs is shown.
                if (i < ch.LinearityUncertaintyDb.size() && ch.LinearityUncertaintyDb[i])
                    uncertainty = std::max(uncertainty.value_or(0.0), *ch.LinearityUncertaintyDb[i]);
                held = held ? held : FindWithheld(ch.Withheld, "linearity_db", set);
            }
            std::string cell = Cell(runs, row, c);
            // With no value and nothing withheld, the step is "lost", meaning it did not stand
            // clear of the noise.
            if (cell == "none")
                cell = held ? HtmlText(HeldText(*held, row)) : std::string("lost");
            else if (uncertainty)
                cell += " &plusmn; " + HtmlText(Number("%.2f", *uncertainty)) + " dB";
            h += "<td>" + cell + "</td>";
        }
        h += "</tr>\n";
    }
    h += "</table>\n";

    return h;
}

std::vector<std::string> ReportPlots(const std::vector<SuiteResult>& runs)
{
    std::vector<std::string> plots;
    if (runs.empty())
        return plots;
    const SuiteResult& first = runs.front();
    const size_t channels = first.Channels.size();
    // The response plots end at the first channel's last response point, or at 20 kHz when there
    // is none.
    const double top = first.Sweep.Channels.empty() || first.Sweep.Channels[0].Response.empty()
                           ? 20000.0
                           : first.Sweep.Channels[0].Response.back().Hz;
    {
        PlotAxes a{"Frequency response", "Frequency (Hz)", "Level (dB)", true, 20.0, top};
        const auto s = PerChannel(first, "", [&](size_t c) {
            std::vector<std::pair<double, double>> p;
            for (const ResponsePoint& r : first.Sweep.Channels[c].Response)
                p.emplace_back(r.Hz, r.Db);
            return p;
        });
        // The response is fitted in 1 dB steps and at most 60 dB deep.
        FitY(a, s, 60.0, 1.0);
        plots.push_back(SvgPlot(a, s));
        // Phase uses a fixed ±180 degree range; FitY is not called, so no floor note appears.
        PlotAxes phase{
            "Phase (latency taken out)", "Frequency (Hz)", "Phase (degrees)", true, 20.0, top, -180.0, 180.0};
        plots.push_back(SvgPlot(phase, PerChannel(first, "", [&](size_t c) {
                                    std::vector<std::pair<double, double>> p;
                                    for (const ResponsePoint& r : first.Sweep.Channels[c].Response)
                                        p.emplace_back(r.Hz, r.Degrees);
                                    return p;
                                })));
    }
    {
        std::vector<PlotSeries> s;
        for (size_t c = 0; c < channels; ++c) {
            // Each channel gives two series, THD and THD+N; tones where a figure is missing are
            // left out of that series.
            PlotSeries thd{ChannelName(channels, c) + " THD", {}},
                thdN{ChannelName(channels, c) + " THD+N", {}};
            for (const ToneDistortionPoint& p : first.Channels[c].Distortion) {
                if (p.ThdDb)
                    thd.Points.emplace_back(p.Hz, *p.ThdDb);
                if (p.ThdNDb)
                    thdN.Points.emplace_back(p.Hz, *p.ThdNDb);
            }
            s.push_back(thd);
            s.push_back(thdN);
        }
        PlotAxes a{"Distortion against frequency (-1 dBFS tones)",
                   "Frequency (Hz)",
                   "Against the fundamental (dB)",
                   true,
                   20.0,
                   20000.0};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    // The spectra run up to half the sweep's rate.
    const double nyquist = first.Sweep.Rate / 2.0;
    {
        const auto s =
            PerChannel(first, "", [&](size_t c) { return Points(first.Channels[c].NoiseSpectrum); });
        PlotAxes a{"Noise spectrum (each bin's RMS)", "Frequency (Hz)", "dBFS", true, 20.0, nyquist};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    {
        const auto s =
            PerChannel(first, "", [&](size_t c) { return Points(first.Channels[c].ToneSpectrum); });
        PlotAxes a{"Spectrum of the -1 dBFS 1 kHz tone", "Frequency (Hz)", "dBFS", true, 20.0, nyquist};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    if (!first.CrosstalkAcrossBand.empty()) {
        // Where the undriven channel's noise hides the crosstalk, the most
        // it can be, dashed.
        std::vector<PlotSeries> s = {{"1 to 2", {}, false},
                                     {"2 to 1", {}, false},
                                     {"1 to 2, at most (noise)", {}, true},
                                     {"2 to 1, at most (noise)", {}, true}};
        for (const CrosstalkPoint& p : first.CrosstalkAcrossBand) {
            // Points where the crosstalk is only a noise bound go to the dashed series, at index 2
            // or 3.
            s[p.LeftToRightBound ? 2 : 0].Points.emplace_back(p.Hz, p.LeftToRightDb);
            s[p.RightToLeftBound ? 3 : 1].Points.emplace_back(p.Hz, p.RightToLeftDb);
        }
        // Series left without points are removed, so no legend entry appears for them.
        s.erase(std::remove_if(s.begin(), s.end(), [](const PlotSeries& one) { return one.Points.empty(); }),
                s.end());
        // The X range ends at the last measured third octave.
        PlotAxes a{"Crosstalk against frequency (third octaves, from the sweep)",
                   "Frequency (Hz)",
                   "dB",
                   true,
                   20.0,
                   first.CrosstalkAcrossBand.back().Hz};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    if (!first.Channels[0].SmpteSpectrum.empty()) {
        const auto s =
            PerChannel(first, "", [&](size_t c) { return Points(first.Channels[c].SmpteSpectrum); });
        // A linear axis from 6.5 to 7.5 kHz shows the 7 kHz tone with its 60 Hz sidebands.
        PlotAxes a{"SMPTE IMD: 60 Hz and 7 kHz, 4:1", "Frequency (Hz)", "dBFS", false, 6500.0, 7500.0};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    if (!first.Channels[0].CcifSpectrum.empty()) {
        const auto s =
            PerChannel(first, "", [&](size_t c) { return Points(first.Channels[c].CcifSpectrum); });
        // CCIF uses a linear axis from 0, so the 1 kHz difference tone and the 19 and 20 kHz tones
        // all show.
        PlotAxes a{"CCIF IMD: 19 and 20 kHz, 1:1", "Frequency (Hz)", "dBFS", false, 0.0, nyquist};
        FitY(a, s, 200.0, 20.0);
        plots.push_back(SvgPlot(a, s));
    }
    return plots;
}

std::string ReportHtml(const ReportHeader& header, const std::vector<SuiteResult>& runs)
{
    // The inline style defines the warning, fine and figure classes that the tables use.
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Sound-card report</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 2em; color: #222; max-width: 60em; }\n"
        "table { border-collapse: collapse; margin: 1em 0; }\n"
        "td, th { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }\n"
        "th { background: #f0f0f0; }\n td.figure { white-space: nowrap; }\n"
        ".warning { color: #a00000; font-weight: bold; }\n.fine { color: #226622; }\n"
        "small { color: #666; }\n"
        "</style>\n</head>\n<body>\n<h1>Sound-card report</h1>\n";
    h += ReportTablesHtml(header, runs);
    // Plots need at least one run, since ReportPlots draws from the first.
    if (!runs.empty()) {
        h += "<h2>Plots</h2>\n";
        if (runs.size() > 1)
            h += "<p>The plots show the first run.</p>\n";
        for (const std::string& plot : ReportPlots(runs))
            h += plot;
    }
    return h + "</body>\n</html>\n";
}

std::string ReportJson(const std::vector<SuiteResult>& runs)
{
    // A single run is written as its own object. Several runs go into a "runs" array, and no runs
    // give an empty array.
    if (runs.size() == 1)
        return SuiteJsonText(runs[0]);
    std::string j = "{\"runs\": [";
    for (size_t i = 0; i < runs.size(); ++i) {
        std::string one = SuiteJsonText(runs[i]);
        // Trailing newlines are stripped so that each object sits inline in the array.
        while (!one.empty() && one.back() == '\n')
            one.pop_back();
        j += (i ? ", " : "") + one;
    }
    return j + "]}\n";
}

}  // namespace orv::measure
