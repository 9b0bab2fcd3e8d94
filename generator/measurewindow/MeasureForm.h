#pragma once
// The Measure window: plays the test sweep through an output device, records
// what comes back from an input device, and shows what happened to it as
// plots and as text; the last result can be exported, saved, and compared
// with measurements saved before.
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "generator/loopback/DeviceClaim.h"
#include "measure/Analysis.h"
#include "measure/SavedMeasurement.h"
#include "measure/ServerGraph.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace orv {

class TMeasureReport;
class TPlot;
class TResponsePlot;
class WaveInService;
class WaveOutService;
namespace measure {
class RunSeries;
struct RunOutcome;
}  // namespace measure

// What the Measure window needs of the generator that opens it.
struct MeasureHost {
    QString HelpFilePath;
    char DecimalSeparator = '.';
    std::function<bool()> Playing;  // whether the generator's output is in use
    // What the sound server tells of the devices picked, each by its
    // number in the list (-1 the default) and its name there.
    std::function<measure::ServerGraph(int, const std::string&, int, const std::string&)> Graph;
};

class TMeasureForm : public QWidget {
    Q_OBJECT
public:
    TMeasureForm(MeasureHost host, WaveOutService& output, WaveInService& input);
    ~TMeasureForm() override;

    QComboBox* OutputDevice;
    QComboBox* InputDevice;
    QComboBox* MeasureList;  // the sweep, or the full report
    QLineEdit* FromEdit;
    QLineEdit* ToEdit;
    QLineEdit* LengthEdit;
    QLineEdit* LevelEdit;
    QComboBox* RateList;
    QComboBox* ChannelsList;
    QComboBox* SmoothingList;
    QCheckBox* AWeightingBox;
    QSpinBox* SweepsBox;       // how many sweeps are averaged
    QLineEdit* ReferenceEdit;  // where the single figures are read
    QPushButton* StartButton;
    QPushButton* CancelButton;
    QProgressBar* ProgressBar;
    QLabel* StageLabel;
    // One page per plot.
    QTabWidget* PlotPages;
    TResponsePlot* ResponsePlot;
    QLabel* CursorLabel;
    TPlot* ImpulsePlot;
    TPlot* HarmonicsPlot;
    QPlainTextEdit* ResultsText;
    QPushButton* ExportCsvButton;
    QPushButton* ExportJsonButton;
    QPushButton* ExportPngButton;
    QPushButton* ExportSvgButton;
    QPushButton* ExportWaveButton;       // the impulse response
    QPushButton* SaveMeasurementButton;  // the whole measurement as JSON
    // The plots beyond the response, one page each of PlotPages.
    TPlot* DistortionPlot;
    TPlot* PhasePlot;
    TPlot* UnwrappedPhasePlot;
    TPlot* GroupDelayPlot;
    // Measurements shown over the current one, and the one all are shown
    // relative to.
    QGroupBox* CompareGroup;
    QListWidget* ComparedList;
    QPushButton* OpenMeasurementButton;
    QPushButton* AddCurrentButton;
    QPushButton* RemoveMeasurementButton;
    QPushButton* ReferenceButton;  // checked while the selected one is the reference
    TMeasureReport* Report;        // shown in place of the sweep's plots and text

    void StartButtonClick();
    void CancelButtonClick();
    void ExportCsvButtonClick();
    void ExportJsonButtonClick();
    void ExportPngButtonClick();
    void ExportSvgButtonClick();
    void ExportWaveButtonClick();
    void SaveMeasurementButtonClick();
    void OpenMeasurementButtonClick();
    void AddCurrentButtonClick();
    void RemoveMeasurementButtonClick();
    void ReferenceButtonClick();

    // Shows a result in the plots and the text; it stays until the next one.
    void ShowResult(const measure::Analysis& result, const measure::AnalysisOptions& options);
    // A whole measurement, as measured here or opened from a file.
    void ShowMeasurement(const measure::SavedMeasurement& m);
    const std::optional<measure::Analysis>& Result() const { return result_; }
    // The compared measurements in the list's order with their colours, and
    // the reference's place among them.
    struct Compared {
        measure::SavedMeasurement Measurement;
        QColor Colour;
    };
    const std::vector<Compared>& ComparedMeasurements() const { return compared_; }
    std::optional<size_t> ReferenceIndex() const { return reference_; }
    bool Measuring() const;
    bool ReportChosen() const;

    // The chosen settings, or nothing after telling the user what is wrong.
    std::optional<measure::SweepSettings> ChosenSettings();
    measure::AnalysisOptions ChosenOptions() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RunFinished(const measure::RunOutcome& outcome);
    void ReportAnalysed(const QString& error);
    void ShowReportView(bool report);
    void EnableControls(bool measuring);
    void EnableSweepFields(bool idle);
    void ReadSettings();
    void SaveSettings() const;
    // Asks for a file name and writes what make returns for it there
    // (nothing when it could not make it).
    void Export(const QString& filter, const QString& extension,
                const std::function<QByteArray(const QString&)>& make);
    QGroupBox* MakeComparison();
    void AddCompared(const measure::SavedMeasurement& m);
    // Gives the plots the current measurement and the compared ones, shown
    // relative to the reference when there is one.
    void UpdatePlots();
    QStringList Caption() const;

    const MeasureHost host_;
    WaveOutService& output_;
    WaveInService& input_;
    std::optional<measure::Analysis> result_;
    measure::AnalysisOptions resultOptions_;
    std::optional<measure::SavedMeasurement> shown_;  // the result with what it was measured with
    std::unique_ptr<measure::RunSeries> run_;         // while measuring
    QSplitter* resultsView_ = nullptr;  // the plots and the results, hidden while the report shows
    std::unique_ptr<measure::RunSeries> ended_;
    measure::DeviceClaim claim_;  // the devices, while measuring
    measure::AnalysisOptions runOptions_;
    measure::SweepSettings runSettings_;
    std::string runOutput_, runInput_;  // empty for the defaults
    measure::ServerGraph runGraph_;     // what the server told of the report's devices
    std::vector<Compared> compared_;
    std::optional<size_t> reference_;
    // What the plots show: kept here, as they hold pointers into it.
    std::optional<measure::Analysis> shownCurrent_;
    std::vector<measure::Analysis> shownOverlays_;
};

}  // namespace orv
