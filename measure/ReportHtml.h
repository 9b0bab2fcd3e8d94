#pragma once
// The sound-card report as one self-contained HTML page: no script, no
// style sheet or picture from elsewhere, the plots drawn as inline SVG.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/Suite.h"

namespace orv::measure {

struct ReportHeader {
    std::string Output;  // the devices as the user knows them
    std::string Input;
    int32_t Rate = 0;
    int32_t Channels = 0;
    std::string Date;     // when it was measured
    std::string Version;  // of the program
};

// Text as HTML shows it: markup characters escaped, control characters
// made visible.
std::string HtmlText(const std::string& text);

// The step between an axis's labelled ticks: 1, 2 or 5 times a power of ten,
// giving at most `most` steps over span.
double TickStep(double span, int most);

// The labelled ticks of a linear axis from low to high: the multiples of
// TickStep(high - low, most) between them, at most most + 2, a tick at zero
// exactly zero. None unless low < high, both finite, with a span the
// doubles there can step through.
std::vector<double> LinearTicks(double low, double high, int most);

// The ticks of a logarithmic axis from low to high: 1, 2 and 5 times each
// power of ten between them, a few hundred at the very most. None unless
// 0 < low < high and high is finite.
std::vector<double> LogTicks(double low, double high);

struct PlotSeries {
    std::string Name;
    std::vector<std::pair<double, double>> Points;  // x, y
    bool Bound = false;                             // the most the figure can be: drawn dashed
};

struct PlotAxes {
    std::string Title;
    std::string XLabel;
    std::string YLabel;
    bool LogX = true;
    double XMin = 20.0, XMax = 20000.0;
    double YMin = -120.0, YMax = 0.0;
    // Levels below it are digital silence, as the tables read them: drawn
    // on the plot's floor, and marked so.
    std::optional<double> SilenceBelow;
};

// One plot as an SVG element: a grid with labelled ticks, a line per series
// (peaks kept where there are more points than pixels) and a legend.
// Points below the y range are drawn on its floor.
std::string SvgPlot(const PlotAxes& axes, const std::vector<PlotSeries>& series);

// The page: the header, the path checks as sentences, the figures with their
// definitions (with several runs, the median and the spread of each), the
// linearity and the plots of the first run.
std::string ReportHtml(const ReportHeader& header, const std::vector<SuiteResult>& runs);
// Its parts: all but the plots, as HTML to put in a body; and the plots.
std::string ReportTablesHtml(const ReportHeader& header, const std::vector<SuiteResult>& runs);
std::vector<std::string> ReportPlots(const std::vector<SuiteResult>& runs);

// The JSON beside it: the suite's object, or with several runs
// {"runs": [...]}.
std::string ReportJson(const std::vector<SuiteResult>& runs);

}  // namespace orv::measure
