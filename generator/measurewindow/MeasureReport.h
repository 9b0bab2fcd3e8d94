#pragma once
// The full report in the Measure window: the suite's recording analysed on a
// thread of its own, the figures and path checks shown as a table, the plots
// one under the other, and the page saved as HTML.
#include <QString>
#include <QWidget>

#include <optional>
#include <thread>
#include <vector>

#include "measure/ReportHtml.h"
#include "measure/Suite.h"

class QPushButton;
class QScrollArea;
class QTextBrowser;
class QVBoxLayout;

namespace orv {

class TMeasureReport : public QWidget {
    Q_OBJECT
public:
    explicit TMeasureReport(QWidget* parent);
    ~TMeasureReport() override;  // waits for an analysis still going

    QTextBrowser* FiguresText;
    QScrollArea* PlotsArea;
    QPushButton* SaveHtmlButton;

    void SaveHtmlButtonClick();

    // Analyses a live run's recording, with what the server told of its
    // graph; Analysed follows, from the event loop.
    void Analyse(const measure::SuiteSettings& s, measure::Audio recording,
                 const measure::ReportHeader& header, const measure::ServerGraph& graph);
    bool Analysing() const { return worker_.joinable(); }
    // Shows a report; it stays until the next one.
    void ShowResult(const measure::SuiteResult& result, const measure::ReportHeader& header);
    const std::optional<measure::SuiteResult>& Result() const { return result_; }
    // The plots as shown, for a test to look at.
    int PlotCount() const;

signals:
    // Empty when the report is shown, else why the recording gave none.
    void Analysed(const QString& error);

private:
    void OnAnalysed(measure::SuiteOutcome outcome, measure::ReportHeader header);

    std::thread worker_;
    std::optional<measure::SuiteResult> result_;
    measure::ReportHeader header_;
    QWidget* plots_ = nullptr;
    QVBoxLayout* plotsLayout_ = nullptr;
};

}  // namespace orv
