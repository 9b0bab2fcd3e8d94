#pragma once
// The Analyser window: what an input records, live, as a spectrum, an
// oscilloscope, level meters and the tone readouts in large figures. Its
// input is a capture device, or what the generator it belongs to plays
// (the monitor of its output's sink). The view can be frozen and exported.
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generator/analyser/AnalyserViews.h"
#include "generator/analyser/LiveCapture.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orv::analyser {

// Where the window's inputs come from.
struct AnalyserInputs {
    // The capture devices, for the list: asked again each time it opens.
    std::function<std::vector<std::string>()> DeviceNames;
    std::function<InputOpener(const std::string& device)> Device;     // a device by name, or kDefaultDevice
    std::function<InputOpener(const std::string& output)> WhatPlays;  // what an output device plays
};

// This machine's devices.
AnalyserInputs SystemInputs();

inline constexpr double kAnalyserRateHz = 48000.0;
inline constexpr int kAnalyserChannels = 2;

class TAnalyserForm : public QWidget {
    Q_OBJECT
public:
    // outputDevice names the device the generator plays to, as its device
    // list shows it; it is asked again every second.
    TAnalyserForm(std::function<QString()> outputDevice, AnalyserInputs inputs, QWidget* parent = nullptr);
    ~TAnalyserForm() override;

    QComboBox* InputList;
    QLabel* StatusLabel;
    // Per channel: frequency, level, THD, THD+N.
    std::array<std::array<QLabel*, 4>, kAnalyserChannels> Readouts;
    TSpectrumView* Spectrum;
    QLabel* CursorLabel;
    TScopeView* Scope;
    TLevelMeters* Meters;
    QComboBox* FftSizeList;
    QComboBox* WindowList;
    QComboBox* AveragingList;
    QComboBox* AxisList;
    QComboBox* LevelsList;
    QCheckBox* PeakHoldBox;
    QComboBox* TimeDivList;
    QPushButton* FreezeButton;
    QPushButton* ExportPngButton;
    QPushButton* ExportSvgButton;
    QPushButton* ExportCsvButton;
    // The help file that F1 opens at the window's topic.
    QString HelpFile;

    void InputListChange();
    void SettingsChange();
    void FreezeButtonClick();
    void ExportPngButtonClick();
    void ExportSvgButtonClick();
    void ExportCsvButtonClick();

    // Shows a frame, as the pipeline does with each it makes (not while
    // frozen); nothing blanks the figures, plots and meters.
    void ShowFrame(std::shared_ptr<const LiveFrame> frame);
    const std::shared_ptr<const LiveFrame>& Shown() const { return shown_; }
    bool Frozen() const;
    LiveSettings ChosenSettings() const;
    // The pipeline's capture, for tests; null while none runs.
    LiveCapture* Capture() const { return live_ ? live_->Capture() : nullptr; }

    // The settings and the time of the shown frame, as its export says them.
    QString SettingsText() const;
    // The frozen view as a picture and as a table.
    QByteArray Png() const;
    QByteArray Svg() const;
    QByteArray Csv() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Listen();
    void WatchOutput();
    void ShowStatus(const QString& text, bool recording);
    void PaintView(QPainter& painter, const QRectF& area) const;
    void Export(const QString& filter, const QString& extension, const std::function<QByteArray()>& make);
    void ReadSettings();
    // The input list as the devices are now.
    void FillInputList();

    const std::function<QString()> outputDevice_;
    const AnalyserInputs inputs_;
    std::unique_ptr<LiveThread> live_;
    std::shared_ptr<const LiveFrame> shown_;
    QString listenedOutput_;
    QString shownSettings_;  // of the shown frame, when it was shown
    bool recording_ = false;
    QTimer outputWatch_;
};

}  // namespace orv::analyser
