/*
 * Builds and drives the Measure window: the device, test-signal and analysis settings, the run row
 * with its exports, and the plot pages beside the results text. The constructor builds the widgets
 * and only then calls ReadSettings to fill them. StartButtonClick checks the choices, claims the
 * devices, saves the settings and starts a RunSeries held in run_, whose signals drive StageLabel,
 * ProgressBar and RunFinished. RunFinished moves run_ to ended_ and releases the claim. A plain
 * recording goes to Report for analysis, which ends in ReportAnalysed; a sweep result goes through
 * ShowResult to ShowMeasurement, which keeps it and enables the exports. Measuring() covers both
 * the run and the report's analysis, and EnableControls and EnableSweepFields keep the controls in
 * step with it.
 */
#include "generator/measurewindow/MeasureForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/NumberText.h"
#include "generator/audioin/WaveIn.h"
#include "generator/loopback/PlayingGenerators.h"
#include "generator/loopback/RunSeries.h"
#include "generator/measurewindow/MeasurePlots.h"
#include "measure/Average.h"
#include "generator/measurewindow/MeasureReport.h"
#include "platform/StoredSettings.h"
#include "measure/Report.h"
#include "platform/Dialogs.h"
#include "platform/ExportFile.h"
#include "platform/Help.h"
#include "platform/Widgets.h"

namespace orv {

namespace {

// The rates RateList offers, in its order: a row of the list is an index here, so SaveSettings,
// ChosenSettings and StartButtonClick read the rate as kRates[RateList->currentIndex()].
constexpr int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// Octave fractions in SmoothingList's order; 0 is the row "None" and each other value N shows as
// "1/N octave", e.g. row 3 holds 6, "1/6 octave".
constexpr int32_t kSmoothing[] = {0, 1, 3, 6, 12, 24};
// Index into kRates that ReadSettings falls back on when nothing usable is stored.
constexpr int kDefaultRate = 1;  // 48000 Hz
// The size of an exported plot.
constexpr int kExportWidth = 1200;
constexpr int kExportHeight = 800;

// Each call opens the same settings store afresh; ReadSettings and SaveSettings each take their
// own.
QSettings Store()
{
    return QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
}

// Puts every value of this window under one group, e.g. Key("Rate") gives "Measure/Rate".
QString Key(const char* name)
{
    return QStringLiteral("Measure/") + QString::fromLatin1(name);
}

// The stored device by its name, so that a device list that has changed
// since picks no other device; Default when it is gone.
void SelectDevice(QComboBox* list, const QString& name)
{
    // findText needs the whole name to match; -1 when no item has it.
    const int index = list->findText(name);
    // Row 0 is the Default item that FillDevices always puts first.
    list->setCurrentIndex(index >= 0 ? index : 0);
}

// Default first, then the devices the service lists, each item holding its
// device number (-1 the default); the chosen device stays chosen by its
// name, Default when it is gone.
template <typename Service>
void FillDevices(QComboBox* list, const Service& service)
{
    // Read before clear(), which would lose the current item.
    const QString chosen = list->currentText();
    // Listeners see neither the emptied list nor the refill item by item; the blocker holds until
    // the function returns, so it also covers the selection made below.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItem(QStringLiteral("Default"), -1);
    // The item data is the device's index in the service's names, not its row, as unlisted devices
    // are skipped: with three names and the second not listed, the rows hold -1, 0 and 2.
    const std::vector<std::string> names = service.DeviceNames();
    for (size_t k = 0; k < names.size(); ++k)
        if (service.Listed(static_cast<int>(k)))
            list->addItem(QString::fromStdString(names[k]), static_cast<int>(k));
    SelectDevice(list, chosen);
}

// Position of value in values by a linear search, or fallback when it is absent: IndexOf(kRates,
// 96000, 1) gives 3, IndexOf(kRates, 0, 1) gives 1.
template <size_t N>
int IndexOf(const int32_t (&values)[N], int32_t value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return fallback;
}

// The label belongs to parent, which deletes it.
QLabel* Label(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

}  // namespace

// Builds the three settings groups, the run row, the plot pages and the side panel, then reads the
// stored settings; ReadSettings needs every list filled first.
TMeasureForm::TMeasureForm(MeasureHost host, WaveOutService& output, WaveInService& input)
    : QWidget(nullptr, Qt::Window), host_(std::move(host)), output_(output), input_(input)
{
    setWindowTitle(QStringLiteral("Measure"));

    auto* devices = new QGroupBox(QStringLiteral("Devices"), this);
    auto* deviceGrid = new QGridLayout(devices);
    // The lambda refills the list from the same service; the call below fills it now, so it is
    // full before ReadSettings picks the stored device by name.
    OutputDevice = NewFreshList([this] { FillDevices(OutputDevice, output_); }, devices);
    FillDevices(OutputDevice, output_);
    InputDevice = NewFreshList([this] { FillDevices(InputDevice, input_); }, devices);
    FillDevices(InputDevice, input_);
    // A long device name is elided in its list and shown whole in the tip;
    // it never widens the window.
    for (QComboBox* list : {OutputDevice, InputDevice}) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(16);
        list->setToolTip(list->currentText());
        // The tip follows each new choice, so the whole name of an elided item stays readable.
        connect(list, &QComboBox::currentTextChanged, list, &QComboBox::setToolTip);
    }
    deviceGrid->addWidget(Label("Output:", devices), 0, 0);
    deviceGrid->addWidget(OutputDevice, 0, 1);
    deviceGrid->addWidget(Label("Input:", devices), 1, 0);
    deviceGrid->addWidget(InputDevice, 1, 1);
    deviceGrid->setRowStretch(2, 1);

    auto* signal = new QGroupBox(QStringLiteral("Test signal"), this);
    auto* signalGrid = new QGridLayout(signal);
    // The texts come later from ReadSettings.
    FromEdit = NewEdit("", 8, signal);
    ToEdit = NewEdit("", 8, signal);
    LengthEdit = NewEdit("", 8, signal);
    LevelEdit = NewEdit("", 8, signal);
    RateList = new QComboBox(signal);
    for (const int32_t rate : kRates)
        RateList->addItem(QString::number(rate));
    ChannelsList = new QComboBox(signal);
    ChannelsList->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo")});
    ChannelsList->setToolTip(QStringLiteral("Stereo measures the left channel, then the right"));
    // Two columns of three rows keep the settings low.
    const std::pair<const char*, QWidget*> rows[] = {
        {"From (Hz):", FromEdit},        {"To (Hz):", ToEdit},
        {"Length (s):", LengthEdit},     {"Level (dBFS):", LevelEdit},
        {"Sample rate (Hz):", RateList}, {"Channels:", ChannelsList}};
    // Row i % 3 and column pair i / 3 * 2: the first three settings take columns 0 and 1, the rest
    // columns 2 and 3, e.g. i = 4, the sample rate, lands in row 1, column 2.
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        const int row = i % 3;
        const int column = i / 3 * 2;
        signalGrid->addWidget(Label(rows[i].first, signal), row, column);
        signalGrid->addWidget(rows[i].second, row, column + 1);
    }
    MeasureList = new QComboBox(signal);
    // Row 0 the sweep, row 1 the full report: ReportChosen tests row 1, and the choice is stored
    // as a flag.
    MeasureList->addItems({QStringLiteral("Sweep"), QStringLiteral("Full report")});
    MeasureList->setToolTip(
        QStringLiteral("The full report plays the suite (about 28 s) at the chosen rate and channels: THD+N, "
                       "noise, dynamic range, "
                       "crosstalk, IMD, linearity and the path checks"));
    // Row 6, below the six settings, and only in the first column pair.
    signalGrid->addWidget(Label("Measure:", signal), static_cast<int>(std::size(rows)), 0);
    signalGrid->addWidget(MeasureList, static_cast<int>(std::size(rows)), 1);

    auto* analysis = new QGroupBox(QStringLiteral("Analysis"), this);
    auto* analysisGrid = new QGridLayout(analysis);
    SmoothingList = new QComboBox(analysis);
    SmoothingList->addItem(QStringLiteral("None"));
    // Starts at 1 because "None" stands for kSmoothing[0], which keeps each row at its value's
    // index.
    for (size_t i = 1; i < std::size(kSmoothing); ++i)
        SmoothingList->addItem(QStringLiteral("1/%1 octave").arg(kSmoothing[i]));
    AWeightingBox = new QCheckBox(QStringLiteral("A-weighted noise floor"), analysis);
    SweepsBox = new QSpinBox(analysis);
    // ReadSettings clamps a stored count to this same range.
    SweepsBox->setRange(1, measure::kMaxSweeps);
    SweepsBox->setToolTip(
        QStringLiteral("Sweeps played one after the other and averaged; the plot shows their spread"));
    ReferenceEdit = new QLineEdit(analysis);
    ReferenceEdit->setToolTip(QStringLiteral(
        "Where gain, harmonics and THD are read; empty for 1 kHz, or the middle of a sweep without it"));
    // Shown only while the edit is empty; ChosenSettings takes empty text as no reference at all.
    ReferenceEdit->setPlaceholderText(QStringLiteral("1000"));
    analysisGrid->addWidget(Label("Smoothing:", analysis), 0, 0);
    analysisGrid->addWidget(SmoothingList, 0, 1);
    analysisGrid->addWidget(AWeightingBox, 1, 0, 1, 2);
    analysisGrid->addWidget(Label("Sweeps:", analysis), 2, 0);
    analysisGrid->addWidget(SweepsBox, 2, 1);
    analysisGrid->addWidget(Label("Reference (Hz):", analysis), 3, 0);
    analysisGrid->addWidget(ReferenceEdit, 3, 1);
    analysisGrid->setRowStretch(4, 1);

    auto* settings = new QHBoxLayout;
    settings->addWidget(devices);
    settings->addWidget(signal);
    settings->addWidget(analysis);

    StartButton = new QPushButton(QStringLiteral("Start"), this);
    StartButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setEnabled(false);
    ProgressBar = new QProgressBar(this);
    // RunSeries::Progress sets it during a run.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    StageLabel = new QLabel(this);
    StageLabel->setWordWrap(true);
    ExportCsvButton = new QPushButton(QStringLiteral("CSV..."), this);
    ExportJsonButton = new QPushButton(QStringLiteral("JSON..."), this);
    ExportPngButton = new QPushButton(QStringLiteral("PNG..."), this);
    ExportSvgButton = new QPushButton(QStringLiteral("SVG..."), this);
    ExportCsvButton->setToolTip(QStringLiteral("The response: frequency, level and phase per channel"));
    ExportJsonButton->setToolTip(QStringLiteral("Every result as one JSON object"));
    ExportPngButton->setToolTip(QStringLiteral("The plots as an image"));
    ExportSvgButton->setToolTip(QStringLiteral("The plots as a scalable drawing"));
    auto* run = new QHBoxLayout;
    run->addWidget(StartButton);
    run->addWidget(CancelButton);
    run->addWidget(ProgressBar);
    run->addWidget(StageLabel, 1);
    run->addWidget(Label("Export:", this));
    ExportWaveButton = new QPushButton(QStringLiteral("Impulse WAVE..."), this);
    ExportWaveButton->setToolTip(QStringLiteral("The impulse response as a WAVE file"));
    SaveMeasurementButton = new QPushButton(QStringLiteral("Measurement..."), this);
    SaveMeasurementButton->setToolTip(QStringLiteral("The whole measurement, to open and compare later"));
    for (QPushButton* b : {ExportCsvButton, ExportJsonButton, ExportPngButton, ExportSvgButton,
                           ExportWaveButton, SaveMeasurementButton})
        run->addWidget(b);

    // Each plot is a page of its own, so a further plot is one more page and
    // the window stays as small as one plot.
    ResponsePlot = new TResponsePlot(this);
    ResponsePlot->setMinimumSize(320, 180);
    CursorLabel = new QLabel(this);
    // Sized for a long cursor text, so the label does not resize as the cursor moves.
    CursorLabel->setMinimumWidth(fontMetrics().horizontalAdvance(
        QStringLiteral("20000 Hz: channel 1 -100.00 dB, channel 2 -100.00 dB")));
    auto* response = new QWidget(this);
    auto* responseLayout = new QVBoxLayout(response);
    responseLayout->setContentsMargins(0, 0, 0, 0);
    responseLayout->addWidget(ResponsePlot, 1);
    responseLayout->addWidget(CursorLabel);
    // Each TPlot draws with the paint function it is given.
    ImpulsePlot = new TPlot(&PaintImpulse, this);
    HarmonicsPlot = new TPlot(&PaintHarmonics, this);
    PlotPages = new QTabWidget(this);
    PlotPages->addTab(response, QStringLiteral("Response"));
    PlotPages->addTab(ImpulsePlot, QStringLiteral("Impulse"));
    PlotPages->addTab(HarmonicsPlot, QStringLiteral("Harmonics"));
    DistortionPlot = new TPlot(&PaintDistortion, PlotPages);
    PhasePlot = new TPlot(&PaintPhase, PlotPages);
    UnwrappedPhasePlot = new TPlot(&PaintUnwrappedPhase, PlotPages);
    GroupDelayPlot = new TPlot(&PaintGroupDelay, PlotPages);
    PlotPages->addTab(DistortionPlot, QStringLiteral("Distortion"));
    PlotPages->addTab(PhasePlot, QStringLiteral("Phase"));
    PlotPages->addTab(UnwrappedPhasePlot, QStringLiteral("Unwrapped phase"));
    PlotPages->addTab(GroupDelayPlot, QStringLiteral("Group delay"));

    ResultsText = new QPlainTextEdit(this);
    ResultsText->setReadOnly(true);
    ResultsText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough for most lines; the longest wrap rather than hide their end.
    ResultsText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // About sixty digits of the fixed font.
    ResultsText->setMinimumWidth(
        QFontMetrics(ResultsText->font()).horizontalAdvance(QString(60, QLatin1Char('0'))));

    // Beside the plots: the results and the measurements compared.
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(ResultsText, 1);
    // Comes before the loop at the end that disables AddCurrentButton, which the constructor sets
    // nowhere else.
    sideLayout->addWidget(MakeComparison());

    // The user shares the room between the plots and the results.
    resultsView_ = new QSplitter(Qt::Horizontal, this);
    resultsView_->addWidget(PlotPages);
    resultsView_->addWidget(side);
    resultsView_->setChildrenCollapsible(false);
    // The plots first get about three fifths of the width.
    resultsView_->setSizes({600, 400});

    // The full report takes the place of the plots and the results.
    Report = new TMeasureReport(this);
    // Hidden until a report has been analysed; both views sit in the layout with the same stretch,
    // and ShowReportView shows one or the other.
    Report->hide();
    // Analysed ends the report's analysis, with an empty text on success.
    connect(Report, &TMeasureReport::Analysed, this, &TMeasureForm::ReportAnalysed);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(run);
    layout->addWidget(resultsView_, 1);
    layout->addWidget(Report, 1);

    connect(StartButton, &QPushButton::clicked, this, &TMeasureForm::StartButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TMeasureForm::CancelButtonClick);
    connect(ExportCsvButton, &QPushButton::clicked, this, &TMeasureForm::ExportCsvButtonClick);
    connect(ExportJsonButton, &QPushButton::clicked, this, &TMeasureForm::ExportJsonButtonClick);
    connect(ExportPngButton, &QPushButton::clicked, this, &TMeasureForm::ExportPngButtonClick);
    connect(ExportSvgButton, &QPushButton::clicked, this, &TMeasureForm::ExportSvgButtonClick);
    connect(ExportWaveButton, &QPushButton::clicked, this, &TMeasureForm::ExportWaveButtonClick);
    connect(SaveMeasurementButton, &QPushButton::clicked, this, &TMeasureForm::SaveMeasurementButtonClick);
    connect(ResponsePlot, &TResponsePlot::CursorMoved, CursorLabel, &QLabel::setText);
    // Escape closes the window through closeEvent, which cancels a run and saves the settings.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { ShowHelpTopic(host_.HelpFilePath, QStringLiteral("measure")); });

    // Nothing to export, save or add until ShowMeasurement has a measurement.
    for (QPushButton* b : {ExportCsvButton, ExportJsonButton, ExportPngButton, ExportSvgButton,
                           ExportWaveButton, SaveMeasurementButton, AddCurrentButton})
        b->setEnabled(false);
    // After every list is filled, as the devices are chosen by name and the other lists by index.
    ReadSettings();
    // The sweep fields follow the Measure choice, but stay off while measuring.
    connect(MeasureList, &QComboBox::currentIndexChanged, this, [this] { EnableSweepFields(!Measuring()); });
    EnableSweepFields(true);
}

TMeasureForm::~TMeasureForm() = default;  // ends a run still going

// Each value falls back on a default when it is absent or unusable; a missing stored rate becomes
// 0, which IndexOf does not find, so the list falls back to kDefaultRate, 48000 Hz.
void TMeasureForm::ReadSettings()
{
    const QSettings store = Store();
    const char separator = host_.DecimalSeparator;
    const std::pair<QLineEdit*, std::pair<const char*, double>> edits[] = {{FromEdit, {"From", 20.0}},
                                                                           {ToEdit, {"To", 20000.0}},
                                                                           {LengthEdit, {"Length", 5.0}},
                                                                           {LevelEdit, {"Level", -12.0}}};
    for (const auto& [edit, stored] : edits) {
        // Defaults 20 Hz, 20000 Hz, 5 s and -12 dBFS, written with the host's decimal separator.
        const double value = StoredNumber(store, Key(stored.first)).value_or(stored.second);
        edit->setText(QString::fromStdString(FloatToText(value, separator)));
    }
    SelectDevice(OutputDevice, store.value(Key("OutputDevice")).toString());
    SelectDevice(InputDevice, store.value(Key("InputDevice")).toString());
    RateList->setCurrentIndex(
        IndexOf(kRates, StoredChoice(store, Key("Rate"), kRates).value_or(0), kDefaultRate));
    constexpr int32_t kChannels[] = {1, 2};
    // Stored 1 or 2 gives row 0 or 1; with nothing stored, 1 - 1 = 0, Mono.
    ChannelsList->setCurrentIndex(StoredChoice(store, Key("Channels"), kChannels).value_or(1) - 1);
    SmoothingList->setCurrentIndex(
        IndexOf(kSmoothing, StoredChoice(store, Key("Smoothing"), kSmoothing).value_or(0), 0));
    AWeightingBox->setChecked(StoredFlag(store, Key("AWeighting")).value_or(false));
    // The clamp keeps a stored count outside the spin box's range from reaching it.
    SweepsBox->setValue(std::clamp(store.value(Key("Sweeps"), 1).toInt(), 1, measure::kMaxSweeps));
    bool ok = false;
    // ok stays false when the key is absent, which leaves the edit empty: no reference.
    const double reference = store.value(Key("ReferenceHz")).toDouble(&ok);
    ReferenceEdit->setText(ok ? QString::fromStdString(FloatToText(reference, separator)) : QString());
    MeasureList->setCurrentIndex(store.value(Key("Report")).toBool() ? 1 : 0);
}

// Writes under the same keys ReadSettings reads; a name changed in one must change in the other.
void TMeasureForm::SaveSettings() const
{
    QSettings store = Store();
    const std::pair<QLineEdit*, const char*> edits[] = {
        {FromEdit, "From"}, {ToEdit, "To"}, {LengthEdit, "Length"}, {LevelEdit, "Level"}};
    // A text that is no number keeps what was stored.
    for (const auto& [edit, name] : edits)
        if (const auto value = TextToFloat(edit->text().toStdString(), host_.DecimalSeparator))
            store.setValue(Key(name), *value);
    store.setValue(Key("OutputDevice"), OutputDevice->currentText());
    store.setValue(Key("InputDevice"), InputDevice->currentText());
    // The row indexes kRates, as the list was built from it.
    store.setValue(Key("Rate"), kRates[RateList->currentIndex()]);
    store.setValue(Key("Channels"), ChannelsList->currentIndex() + 1);
    store.setValue(Key("Smoothing"), kSmoothing[SmoothingList->currentIndex()]);
    store.setValue(Key("AWeighting"), AWeightingBox->isChecked());
    store.setValue(Key("Sweeps"), SweepsBox->value());
    // An empty reference removes the key so the next ReadSettings shows it empty; text that is no
    // number leaves the stored value as it was.
    if (ReferenceEdit->text().trimmed().isEmpty())
        store.remove(Key("ReferenceHz"));
    else if (const auto hz = TextToFloat(ReferenceEdit->text().toStdString(), host_.DecimalSeparator))
        store.setValue(Key("ReferenceHz"), *hz);
    store.setValue(Key("Report"), ReportChosen());
}

// True while recording (run_) and, after RunFinished has moved run_ away, while the report
// analyses the recording.
bool TMeasureForm::Measuring() const
{
    return run_ != nullptr || Report->Analysing();
}

bool TMeasureForm::ReportChosen() const
{
    return MeasureList->currentIndex() == 1;
}

// The four numbers are parsed in the order of the edits; the first that fails gets an error and
// the focus, and nothing more is checked.
std::optional<measure::SweepSettings> TMeasureForm::ChosenSettings()
{
    measure::SweepSettings s;
    const std::pair<QLineEdit*, double*> edits[] = {
        {FromEdit, &s.From}, {ToEdit, &s.To}, {LengthEdit, &s.Length}, {LevelEdit, &s.LevelDb}};
    for (const auto& [edit, field] : edits) {
        const auto value = TextToFloat(edit->text().toStdString(), host_.DecimalSeparator);
        if (!value) {
            Dialogs::Get().Error(
                this, QStringLiteral("'%1' is not a valid floating point value").arg(edit->text()));
            edit->setFocus();
            return std::nullopt;
        }
        *field = *value;
    }
    s.Rate = kRates[RateList->currentIndex()];
    s.Channels = ChannelsList->currentIndex() + 1;
    if (const auto problem = measure::CheckSettings(s)) {
        const QString text = QString::fromStdString(*problem);
        // The problem text starts in lower case: its first letter is raised and a full stop added.
        Dialogs::Get().Error(this, text.left(1).toUpper() + text.mid(1) + QLatin1Char('.'));
        return std::nullopt;
    }
    // Empty or blank text means no reference, and the settings are complete.
    if (ReferenceEdit->text().trimmed().isEmpty())
        return s;
    const auto reference = TextToFloat(ReferenceEdit->text().toStdString(), host_.DecimalSeparator);
    if (!reference) {
        Dialogs::Get().Error(
            this, QStringLiteral("'%1' is not a valid floating point value").arg(ReferenceEdit->text()));
        ReferenceEdit->setFocus();
        return std::nullopt;
    }
    // Written negated so a NaN, failing both comparisons, is refused too; with 20 Hz to 20000 Hz,
    // 25000 is refused.
    if (!(*reference >= s.From && *reference <= s.To)) {
        Dialogs::Get().Error(
            this, QStringLiteral("The reference frequency must lie within the sweep, %1 Hz to %2 Hz.")
                      .arg(QString::fromStdString(FloatToText(s.From, host_.DecimalSeparator)),
                           QString::fromStdString(FloatToText(s.To, host_.DecimalSeparator))));
        ReferenceEdit->setFocus();
        return std::nullopt;
    }
    return s;
}

// Checks nothing: StartButtonClick calls it only after ChosenSettings has accepted the reference
// text.
measure::AnalysisOptions TMeasureForm::ChosenOptions() const
{
    measure::AnalysisOptions o;
    o.Smoothing = kSmoothing[SmoothingList->currentIndex()];
    o.AWeighting = AWeightingBox->isChecked();
    o.ReferenceHz = TextToFloat(ReferenceEdit->text().toStdString(), host_.DecimalSeparator);
    return o;
}

// Refuses to start while the generator plays or a run is going, then builds the settings, claims
// the devices and starts the run.
void TMeasureForm::StartButtonClick()
{
    // Both would want the output device.
    if (host_.Playing && host_.Playing()) {
        Dialogs::Get().Information(this, QStringLiteral("The generator is playing. Stop it to measure."));
        return;
    }
    if (Measuring())
        return;
    std::optional<std::vector<float>> suite;
    std::optional<measure::SweepSettings> settings;
    if (ReportChosen()) {
        // The suite at the chosen rate and channels; the sweep's fields play
        // no part, the level check plays the suite's top tone.
        const measure::SuiteSettings chosen{kRates[RateList->currentIndex()],
                                            ChannelsList->currentIndex() + 1};
        // The suite's own sweep stands in for the fields, and its level is set to the suite's top
        // tone.
        settings = measure::SuiteSweep(chosen);
        settings->LevelDb = measure::kSuiteTopDbfs;
        suite = measure::MakeSuite(chosen);
        // The report's analysis takes no options, so the defaults are kept.
        runOptions_ = {};
    } else {
        settings = ChosenSettings();
        if (!settings)
            return;
        runOptions_ = ChosenOptions();
    }
    // Another measurement on these devices would disturb this one.
    const auto deviceName = [](const QComboBox* list) {
        // Row 0 is Default, which is named by an empty string.
        return list->currentIndex() == 0 ? std::string() : list->currentText().toStdString();
    };
    // Tells whoever meets the claim which process holds the devices.
    const std::string what = "the measurement of the Measure window (process " +
                             std::to_string(QCoreApplication::applicationPid()) + ")";
    // Only once the claim succeeds is the output checked for a generator playing into it; either
    // problem releases the claim and stops the start.
    std::optional<std::string> problem =
        claim_.Claim({{"output", deviceName(OutputDevice)}, {"input", deviceName(InputDevice)}}, what);
    if (!problem)
        problem = measure::GeneratorPlayingInto(deviceName(OutputDevice), output_.DeviceNames(),
                                                QCoreApplication::applicationPid());
    if (problem) {
        claim_.Release();
        const QString text = QString::fromStdString(*problem);
        Dialogs::Get().Error(this, text.left(1).toUpper() + text.mid(1) + QLatin1Char('.'));
        return;
    }
    // Saved only once every check has passed.
    SaveSettings();
    runSettings_ = *settings;
    // Kept for the SavedMeasurement that ShowResult builds; empty for the Default rows.
    runOutput_ = OutputDevice->currentIndex() > 0 ? OutputDevice->currentText().toStdString() : std::string();
    runInput_ = InputDevice->currentIndex() > 0 ? InputDevice->currentText().toStdString() : std::string();
    // Only a suite asks the server about the devices, and only when the host can; otherwise an
    // empty graph.
    runGraph_ = suite && host_.Graph ? host_.Graph(OutputDevice->currentData().toInt(), runOutput_,
                                                   InputDevice->currentData().toInt(), runInput_)
                                     : measure::ServerGraph{};
    // Both the settings and the suite are lowered by the headroom the graph allows for these
    // channels.
    if (suite)
        measure::LowerForHeadroom(measure::HeadroomDb(runGraph_, settings->Channels), *settings, *suite);
    // The previous run is no longer inside its own signal, so it can go now.
    ended_.reset();
    // The item data is the service's device number, -1 for the default; a suite plays once, a
    // sweep SweepsBox times.
    run_ = std::make_unique<measure::RunSeries>(output_, OutputDevice->currentData().toInt(), input_,
                                                InputDevice->currentData().toInt(), *settings, runOptions_,
                                                suite ? 1 : SweepsBox->value());
    // The suite is handed over before Start.
    if (suite)
        run_->PlaySignal(std::move(*suite));
    // Connected before Start, so the first stage and progress are seen.
    connect(run_.get(), &measure::RunSeries::Stage, StageLabel, &QLabel::setText);
    connect(run_.get(), &measure::RunSeries::Progress, ProgressBar, &QProgressBar::setValue);
    connect(run_.get(), &measure::RunSeries::Finished, this, &TMeasureForm::RunFinished);
    ProgressBar->setValue(0);
    // Locks the settings and enables Cancel until RunFinished or ReportAnalysed.
    EnableControls(true);
    run_->Start();
}

// Ends the report phase: on error back to the idle state with a message, else the report replaces
// the plots.
void TMeasureForm::ReportAnalysed(const QString& error)
{
    EnableControls(false);
    if (!error.isEmpty()) {
        StageLabel->setText(QStringLiteral("Failed"));
        ProgressBar->setValue(0);
        Dialogs::Get().Error(this, error);
        return;
    }
    StageLabel->setText(QStringLiteral("Done"));
    ShowReportView(true);
}

// The report in place of the sweep's plots and text, or back.
void TMeasureForm::ShowReportView(bool report)
{
    resultsView_->setVisible(!report);
    Report->setVisible(report);
}

// Only asks the run to stop; RunFinished follows with Cancelled set.
void TMeasureForm::CancelButtonClick()
{
    if (run_)
        run_->Cancel();
}

// Four outcomes: cancelled; no error and no result, a suite's recording for the report to analyse;
// an error; or a sweep's result.
void TMeasureForm::RunFinished(const measure::RunOutcome& outcome)
{
    // The run is still on its way out of this signal: it goes with the next
    // start or the window.
    ended_ = std::move(run_);
    claim_.Release();
    EnableControls(false);
    if (outcome.Cancelled) {
        StageLabel->setText(QStringLiteral("Cancelled"));
        ProgressBar->setValue(0);
    } else if (outcome.Error.empty() && !outcome.Result) {
        // The suite played: its analysis follows.
        EnableControls(true);
        StageLabel->setText(QStringLiteral("Analysing"));
        measure::ReportHeader header;
        header.Output = OutputDevice->currentText().toStdString();
        header.Input = InputDevice->currentText().toStdString();
        header.Rate = outcome.Recording.Rate;
        header.Channels = outcome.Recording.Channels;
        header.Date = QDateTime::currentDateTimeUtc()
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                          .toStdString();
        header.Version = ORV_VERSION;
        // The server graph takes the rate the run reports.
        runGraph_.Rate = outcome.GraphRate;
        Report->Analyse(measure::SuiteSettings{outcome.Recording.Rate, outcome.Recording.Channels},
                        outcome.Recording, header, runGraph_);
    } else if (!outcome.Result) {
        StageLabel->setText(QStringLiteral("Failed"));
        ProgressBar->setValue(0);
        Dialogs::Get().Error(this, QString::fromStdString(outcome.Error));
    } else {
        // A result of a later attempt says so, and why the earlier ones were
        // not kept.
        QStringList repeats;
        for (const std::string& why : outcome.Repeats)
            repeats << QString::fromStdString(why);
        // Each entry in Repeats is one earlier attempt: with two, the label reads "Done in attempt
        // 3 of" kRunAttempts.
        StageLabel->setText(repeats.isEmpty() ? QStringLiteral("Done")
                                              : QStringLiteral("Done in attempt %1 of %2")
                                                    .arg(repeats.size() + 1)
                                                    .arg(measure::kRunAttempts));
        // With no repeats the join is empty, which clears a tip left by an earlier run.
        StageLabel->setToolTip(repeats.join(QLatin1Char('\n')));
        ShowResult(*outcome.Result, runOptions_);
    }
}

// The start controls are off while measuring and Cancel only then; the sweep fields follow both
// the state and the Measure choice.
void TMeasureForm::EnableControls(bool measuring)
{
    for (QWidget* w : std::initializer_list<QWidget*>{OutputDevice, InputDevice, RateList, ChannelsList,
                                                      MeasureList, StartButton})
        w->setEnabled(!measuring);
    EnableSweepFields(!measuring);
    CancelButton->setEnabled(measuring);
}

// The report plays the suite at its own levels and analyses it one way: the
// sweep's fields would change nothing.
void TMeasureForm::EnableSweepFields(bool idle)
{
    // Off while measuring, and also whenever the full report is chosen.
    for (QWidget* w : std::initializer_list<QWidget*>{FromEdit, ToEdit, LengthEdit, LevelEdit, SmoothingList,
                                                      AWeightingBox, SweepsBox, ReferenceEdit})
        w->setEnabled(idle && !ReportChosen());
}

// Wraps the result with the devices and settings captured at start, so fields edited during the
// run do not reach it.
void TMeasureForm::ShowResult(const measure::Analysis& result, const measure::AnalysisOptions& options)
{
    ShowReportView(false);
    measure::SavedMeasurement m;
    m.Date = measure::UtcNow();
    // The name repeats the date, e.g. "Measured " followed by UtcNow's text.
    m.Name = QStringLiteral("Measured %1").arg(QString::fromStdString(m.Date)).toStdString();
    m.OutputDevice = runOutput_;
    m.InputDevice = runInput_;
    m.Program = ORV_VERSION;
    m.Settings = runSettings_;
    m.Options = options;
    m.Result = result;
    ShowMeasurement(m);
}

void TMeasureForm::ShowMeasurement(const measure::SavedMeasurement& m)
{
    // Stored before UpdatePlots and SummaryText, which read result_ and resultOptions_.
    shown_ = m;
    result_ = m.Result;
    resultOptions_ = m.Options;
    UpdatePlots();
    CursorLabel->clear();
    ResultsText->setPlainText(QString::fromStdString(measure::SummaryText(*result_, resultOptions_)));
    for (QPushButton* b : {ExportCsvButton, ExportJsonButton, ExportPngButton, ExportSvgButton,
                           ExportWaveButton, SaveMeasurementButton, AddCurrentButton})
        b->setEnabled(true);
}

// Without a result nothing is asked or written.
void TMeasureForm::Export(const QString& filter, const QString& extension,
                          const std::function<QByteArray(const QString&)>& make)
{
    if (result_)
        ExportToFile(this, filter, extension, make);
}

void TMeasureForm::ExportCsvButtonClick()
{
    Export(QStringLiteral("CSV files|*.csv"), QStringLiteral("csv"),
           [this](const QString&) { return QByteArray::fromStdString(measure::CsvText(*result_)); });
}

void TMeasureForm::ExportJsonButtonClick()
{
    Export(QStringLiteral("JSON files|*.json"), QStringLiteral("json"), [this](const QString&) {
        return QByteArray::fromStdString(measure::JsonText(*result_, resultOptions_));
    });
}

void TMeasureForm::ExportPngButtonClick()
{
    Export(QStringLiteral("PNG images|*.png"), QStringLiteral("png"), [this](const QString&) {
        // Paints every plot into 1200 by 800 pixels, with the response plot's input and the
        // caption.
        return PngBytes(QSize(kExportWidth, kExportHeight), [this](QPainter& painter, const QRectF& area) {
            PaintPlots(painter, area, ResponsePlot->Input(), Caption());
        });
    });
}

void TMeasureForm::ExportSvgButtonClick()
{
    Export(QStringLiteral("SVG drawings|*.svg"), QStringLiteral("svg"), [this](const QString&) {
        return SvgBytes(QSize(kExportWidth, kExportHeight), QStringLiteral("Orvana measurement"),
                        [this](QPainter& painter, const QRectF& area) {
                            PaintPlots(painter, area, ResponsePlot->Input(), Caption());
                        });
    });
}

// Cancelling only asks the run to stop; the settings are saved even when closing during a run.
void TMeasureForm::closeEvent(QCloseEvent* event)
{
    // Nobody would see it end.
    if (run_)
        run_->Cancel();
    SaveSettings();
    event->accept();
}

}  // namespace orv
