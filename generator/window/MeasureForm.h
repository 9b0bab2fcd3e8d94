#pragma once
// The Measure window: plays the test sweep through an output device, records
// what comes back from an input device, and shows what happened to it as
// plots and as text; the last result can be exported.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "measure/Analysis.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace orv {

class TGenerator;
class TMeasureReport;
class TPlot;
class TResponsePlot;
class WaveInService;
class WaveOutService;
namespace measure {
class LoopbackRun;
struct RunOutcome;
}  // namespace measure

class TMeasureForm : public QWidget {
    Q_OBJECT
public:
    TMeasureForm(TGenerator& generator, WaveOutService& output, WaveInService& input);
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
    QPushButton* StartButton;
    QPushButton* CancelButton;
    QProgressBar* ProgressBar;
    QLabel* StageLabel;
    TResponsePlot* ResponsePlot;
    QLabel* CursorLabel;
    TPlot* ImpulsePlot;
    TPlot* HarmonicsPlot;
    QPlainTextEdit* ResultsText;
    QPushButton* ExportCsvButton;
    QPushButton* ExportJsonButton;
    QPushButton* ExportPngButton;
    QPushButton* ExportSvgButton;
    TMeasureReport* Report;  // shown in place of the sweep's plots and text

    void StartButtonClick();
    void CancelButtonClick();
    void ExportCsvButtonClick();
    void ExportJsonButtonClick();
    void ExportPngButtonClick();
    void ExportSvgButtonClick();

    // Shows a result in the plots and the text; it stays until the next one.
    void ShowResult(const measure::Analysis& result, const measure::AnalysisOptions& options);
    const std::optional<measure::Analysis>& Result() const { return result_; }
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
    void ReadSettings();
    void SaveSettings() const;
    // Asks for a file name and writes what make returns there (nothing when
    // it could not make it).
    void Export(const QString& filter, const QString& extension, const std::function<QByteArray()>& make);

    TGenerator& generator_;
    WaveOutService& output_;
    WaveInService& input_;
    std::optional<measure::Analysis> result_;
    measure::AnalysisOptions resultOptions_;
    std::unique_ptr<measure::LoopbackRun> run_;  // while measuring
    std::unique_ptr<measure::LoopbackRun> ended_;
    measure::AnalysisOptions runOptions_;
};

}  // namespace orv
