/*
 * Builds the analyser window: an input list, large per-channel readouts, the spectrum, scope and
 * meter views, and side controls whose choices are kept in QSettings under Analyser/ keys. Showing
 * the window starts a LiveThread pipeline on the chosen input. Each frame the pipeline emits goes
 * to ShowFrame unless the view is frozen; ShowFrame fills the readouts and hands the frame to the
 * three views, and the frame is then acknowledged to the capture. Changing the input saves it and
 * restarts the pipeline, while changing a setting saves it and reconfigures the running pipeline.
 * A one-second timer restarts listening when the generator's output device changes. A frozen frame
 * can be exported as PNG, SVG or CSV, with both pictures drawn by one painting routine.
 */
#include "generator/analyser/AnalyserForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

#include "generator/audioin/SystemWaveIn.h"
#include "platform/ExportFile.h"
#include "platform/Help.h"
#include "platform/Widgets.h"

namespace orv::analyser {

namespace {

constexpr int kExportWidth = 1400;
constexpr int kExportHeight = 1000;
// Indices into this table are what the FFT-size list shows and what the store keeps, so its order
// must match the list built from it.
constexpr size_t kFftSizes[] = {4096, 8192, 16384, 32768, 65536};
constexpr size_t kDefaultFftSize = 3;  // 32768
// Parallel to kWindows: WindowList's index picks the window from kWindows, so both must keep the
// same order and length.
constexpr const char* kWindowNames[] = {"Hann", "Blackman-Harris (7 terms)", "Flat top", "Rectangular"};
constexpr FftWindow kWindows[] = {FftWindow::Hann, FftWindow::BlackmanHarris7, FftWindow::FlatTop,
                                  FftWindow::Rectangular};

struct AveragingChoice {
    const char* Name;
    Averaging Mode;
    double Value;  // seconds, or frames
};
// ChosenSettings reads Value as a time constant for Exponential, casts it to a frame count for
// Frames and ignores it for Off.
constexpr AveragingChoice kAveraging[] = {
    {"Off", Averaging::Off, 0.0},
    {"Exponential, 0.3 s", Averaging::Exponential, 0.3},
    {"Exponential, 1 s", Averaging::Exponential, 1.0},
    {"Exponential, 3 s", Averaging::Exponential, 3.0},
    {"Exponential, 10 s", Averaging::Exponential, 10.0},
    {"4 frames", Averaging::Frames, 4.0},
    {"8 frames", Averaging::Frames, 8.0},
    {"16 frames", Averaging::Frames, 16.0},
    {"64 frames", Averaging::Frames, 64.0},
};
constexpr double kTimesPerDivision[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02};
constexpr int kDefaultTimePerDivision = 3;  // 1 ms
// Roomy, and within an 800x600 screen with its title bar and a panel.
constexpr QSize kDefaultSize(780, 520);

// Each call opens the same organisation and application store; Key groups every entry under
// Analyser/.
QSettings Store()
{
    return QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana"));
}

QString Key(const char* name)
{
    return QStringLiteral("Analyser/") + QString::fromLatin1(name);
}

// A missing value shows as "-"; otherwise 1000 with three decimals and " Hz", for example, gives
// "1000.000 Hz".
QString Figure(const std::optional<double>& v, int decimals, const char* unit)
{
    return v ? QString::number(*v, 'f', decimals) + QString::fromUtf8(unit) : QStringLiteral("-");
}

// The readouts of a channel as the window and its export show them.
std::array<QString, 4> ReadoutTexts(const ToneReadout& t)
{
    // The cases are tried in order: one tone, two tones, noise, then silence. When ThdBoundDb is
    // set, it is shown after "<" in place of ThdDb.
    if (t.FrequencyHz)
        return {
            Figure(t.FrequencyHz, 3, " Hz"), Figure(t.LevelDbfs, 2, " dBFS"),
            t.ThdBoundDb ? QStringLiteral("< ") + Figure(t.ThdBoundDb, 1, " dB") : Figure(t.ThdDb, 1, " dB"),
            Figure(t.ThdNDb, 1, " dB")};
    if (t.TwoTones) {
        const auto& [a, b] = *t.TwoTones;
        // Both tones share one column: tones at 1000 and 1500 Hz read "1000.0 & 1500.0 Hz".
        return {Figure(a.Hz, 1, " & ") + Figure(b.Hz, 1, " Hz"),
                Figure(a.LevelDbfs, 1, " & ") + Figure(b.LevelDbfs, 1, " dBFS"), QStringLiteral("-"),
                QStringLiteral("-")};
    }
    if (t.NoiseDbfs)
        return {QStringLiteral("no tone"), QStringLiteral("noise ") + Figure(t.NoiseDbfs, 1, " dBFS"),
                QStringLiteral("-"), QStringLiteral("-")};
    return {QStringLiteral("no tone"), QStringLiteral("silence"), QStringLiteral("-"), QStringLiteral("-")};
}

// The list is created as a child of parent, which owns and deletes it.
QComboBox* List(QWidget* parent, const QStringList& items)
{
    auto* list = new QComboBox(parent);
    list->addItems(items);
    return list;
}

}  // namespace

AnalyserInputs SystemInputs()
{
    // Device names come from a fresh SystemWaveIn on each call, keeping only those whose position
    // in DeviceNames Listed accepts.
    return {[] {
                const SystemWaveIn service;
                const std::vector<std::string> all = service.DeviceNames();
                std::vector<std::string> listed;
                for (size_t k = 0; k < all.size(); ++k)
                    if (service.Listed(static_cast<int>(k)))
                        listed.push_back(all[k]);
                return listed;
            },
            [](const std::string& d) { return OpenSystemInput(d); },
            [](const std::string& o) { return OpenWhatPlays(o); }};
}

// Builds the widgets, restores the saved settings and size, and connects the controls; listening
// starts only when the window is first shown.
TAnalyserForm::TAnalyserForm(std::function<QString()> outputDevice, AnalyserInputs inputs, QWidget* parent)
    : QWidget(parent, Qt::Window), outputDevice_(std::move(outputDevice)), inputs_(std::move(inputs))
{
    setWindowTitle(QStringLiteral("Analyser"));
    // The input and the readouts across the window, the views and their
    // settings side by side below: the large figures get its whole width.
    auto* outer = new QVBoxLayout(this);
    auto* head = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    outer->addLayout(head);
    // The stretch of 1 gives the views and the side panel all spare height, leaving the input row
    // and the readouts at their natural size.
    outer->addLayout(top, 1);
    auto* main = new QVBoxLayout;
    top->addLayout(main, 1);

    auto* inputRow = new QHBoxLayout;
    InputList = NewFreshList([this] { FillInputList(); }, this);
    // Filled now so that ReadSettings can find the saved input among the listed devices; the
    // callback given to NewFreshList refills it later.
    FillInputList();
    InputList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    InputList->setMinimumContentsLength(24);
    inputRow->addWidget(new QLabel(QStringLiteral("Input:"), this));
    inputRow->addWidget(InputList, 1);
    head->addLayout(inputRow);
    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    head->addWidget(StatusLabel);

    auto* readouts = new QGridLayout;
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    const char* headings[] = {"Frequency", "Level", "THD", "THD+N"};
    // Room for the widest figure of each column, so that nothing moves.
    const char* widest[] = {"19999.9 & 20000.0 Hz", "-100.0 & -100.0 dBFS", "< -100.0 dB", "-100.0 dB"};
    // Column 0 holds the channel numbers, so the headings sit in columns 1 to 4.
    for (int col = 0; col < 4; ++col)
        readouts->addWidget(new QLabel(QString::fromUtf8(headings[col]), this), 0, col + 1);
    for (int c = 0; c < kAnalyserChannels; ++c) {
        auto* name = new QLabel(QString::number(c + 1), this);
        name->setFont(large);
        QPalette palette = name->palette();
        // Each channel number is drawn in the colour ChannelColour gives that channel.
        palette.setColor(QPalette::WindowText, ChannelColour(static_cast<size_t>(c)));
        name->setPalette(palette);
        readouts->addWidget(name, c + 1, 0);
        for (int col = 0; col < 4; ++col) {
            QLabel* label = new QLabel(QStringLiteral("-"), this);
            label->setFont(large);
            // Of a fixed size: a new figure, made with every frame, then
            // does not lay the window out again.
            label->setFixedSize(QFontMetrics(large).horizontalAdvance(QString::fromUtf8(widest[col])),
                                label->sizeHint().height());
            // Indexed [channel][column] in the order Frequency, Level, THD, THD+N, which is the
            // order ReadoutTexts returns.
            Readouts[static_cast<size_t>(c)][static_cast<size_t>(col)] = label;
            readouts->addWidget(label, c + 1, col + 1);
        }
    }
    // The empty column 5 takes all spare width, so the readout columns stay packed at the left.
    readouts->setColumnStretch(5, 1);
    head->addLayout(readouts);

    Spectrum = new TSpectrumView(this);
    main->addWidget(Spectrum, 3);
    CursorLabel = new QLabel(this);
    CursorLabel->setText(QStringLiteral(" "));
    main->addWidget(CursorLabel);
    auto* lower = new QHBoxLayout;
    Scope = new TScopeView(this);
    Meters = new TLevelMeters(this);
    lower->addWidget(Scope, 1);
    lower->addWidget(Meters);
    main->addLayout(lower, 2);

    auto* side = new QVBoxLayout;
    top->addLayout(side);
    auto* spectrum = new QGroupBox(QStringLiteral("Spectrum"), this);
    auto* grid = new QGridLayout(spectrum);
    QStringList sizes, windows, averaging;
    for (const size_t n : kFftSizes)
        sizes << QString::number(n);
    for (const char* w : kWindowNames)
        windows << QString::fromUtf8(w);
    for (const AveragingChoice& a : kAveraging)
        averaging << QString::fromUtf8(a.Name);
    FftSizeList = List(spectrum, sizes);
    WindowList = List(spectrum, windows);
    AveragingList = List(spectrum, averaging);
    AxisList = List(spectrum, {QStringLiteral("Logarithmic"), QStringLiteral("Linear")});
    LevelsList = List(spectrum, {QStringLiteral("dBFS per bin"), QStringLiteral("dBFS/Hz")});
    PeakHoldBox = new QCheckBox(QStringLiteral("Peak hold"), spectrum);
    const std::pair<const char*, QWidget*> rows[] = {{"FFT size:", FftSizeList},
                                                     {"Window:", WindowList},
                                                     {"Averaging:", AveragingList},
                                                     {"Frequencies:", AxisList},
                                                     {"Levels:", LevelsList}};
    int row = 0;
    // Labels go in column 0 and controls in column 1, one row each, so the checkbox below takes
    // the next free row across both columns.
    for (const auto& [label, control] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), spectrum), row, 0);
        grid->addWidget(control, row++, 1);
    }
    grid->addWidget(PeakHoldBox, row, 0, 1, 2);
    side->addWidget(spectrum);

    auto* scope = new QGroupBox(QStringLiteral("Oscilloscope"), this);
    auto* scopeGrid = new QGridLayout(scope);
    QStringList times;
    for (const double t : kTimesPerDivision)
        times << (t < 0.001 ? QStringLiteral("%1 us").arg(t * 1e6) : QStringLiteral("%1 ms").arg(t * 1e3));
    TimeDivList = List(scope, times);
    scopeGrid->addWidget(new QLabel(QStringLiteral("Time/div:"), scope), 0, 0);
    scopeGrid->addWidget(TimeDivList, 0, 1);
    side->addWidget(scope);

    FreezeButton = new QPushButton(QStringLiteral("&Freeze"), this);
    FreezeButton->setCheckable(true);
    ExportPngButton = new QPushButton(QStringLiteral("Export &PNG..."), this);
    ExportSvgButton = new QPushButton(QStringLiteral("Export &SVG..."), this);
    ExportCsvButton = new QPushButton(QStringLiteral("Export &CSV..."), this);
    // Two by two: the window's least height is the side's.
    auto* buttons = new QGridLayout;
    int place = 0;
    for (QPushButton* b : {FreezeButton, ExportPngButton, ExportSvgButton, ExportCsvButton}) {
        // place / 2 gives the row and place % 2 the column: Freeze and PNG on top, SVG and CSV
        // below.
        buttons->addWidget(b, place / 2, place % 2);
        ++place;
    }
    side->addLayout(buttons);
    side->addStretch(1);
    // Exports stay off until FreezeButtonClick finds the view frozen with a frame shown.
    for (QPushButton* b : {ExportPngButton, ExportSvgButton, ExportCsvButton})
        b->setEnabled(false);

    // Restored before the signals are connected, so setChecked on the peak-hold box does not call
    // SettingsChange, which would store every value again and reconfigure.
    ReadSettings();
    connect(InputList, &QComboBox::activated, this, &TAnalyserForm::InputListChange);
    for (QComboBox* list : {FftSizeList, WindowList, AveragingList, AxisList, LevelsList, TimeDivList})
        connect(list, &QComboBox::activated, this, &TAnalyserForm::SettingsChange);
    connect(PeakHoldBox, &QCheckBox::toggled, this, &TAnalyserForm::SettingsChange);
    connect(FreezeButton, &QPushButton::clicked, this, &TAnalyserForm::FreezeButtonClick);
    connect(ExportPngButton, &QPushButton::clicked, this, &TAnalyserForm::ExportPngButtonClick);
    connect(ExportSvgButton, &QPushButton::clicked, this, &TAnalyserForm::ExportSvgButtonClick);
    connect(ExportCsvButton, &QPushButton::clicked, this, &TAnalyserForm::ExportCsvButtonClick);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { ShowHelpTopic(HelpFile, QStringLiteral("analyser")); });
    connect(Spectrum, &TSpectrumView::CursorMoved, this, [this](const QString& text) {
        CursorLabel->setText(text.isEmpty() ? QStringLiteral(" ") : text);
    });
    // As it was left, or roomier than its least; within the screen.
    QSize size = Store().value(Key("Size")).toSize();
    if (!size.isValid())
        size = kDefaultSize;
    if (const QScreen* shown = screen())
        size = size.boundedTo(shown->availableGeometry().size());
    // Applied last, so the layout's least size wins even over the screen bound.
    resize(size.expandedTo(minimumSizeHint()));
    // Started by Listen; each timeout asks outputDevice_ once.
    outputWatch_.setInterval(1000);
    connect(&outputWatch_, &QTimer::timeout, this, &TAnalyserForm::WatchOutput);
}

// The choice stays, even of a device that is not there now: it may come
// back, and is recorded once it does.
void TAnalyserForm::FillInputList()
{
    const QString chosen = InputList->currentText();
    // Blocked so that clearing and refilling the list sends no signals for the passing current
    // entry.
    const QSignalBlocker quiet(InputList);
    InputList->clear();
    // These two always come first, at indexes 0 and 1, before the devices present at the moment.
    InputList->addItem(QString::fromUtf8(kGeneratorInput));
    InputList->addItem(QString::fromUtf8(kDefaultDevice));
    for (const std::string& name : inputs_.DeviceNames())
        InputList->addItem(QString::fromStdString(name));
    // On the first fill nothing is chosen yet, so the list keeps its first entry, the generator's
    // output.
    if (chosen.isEmpty())
        return;
    if (InputList->findText(chosen, Qt::MatchExactly) < 0)
        InputList->addItem(chosen);
    InputList->setCurrentIndex(InputList->findText(chosen, Qt::MatchExactly));
}

TAnalyserForm::~TAnalyserForm()
{
    // Saved here as well as in closeEvent, so the size is also kept when the window is destroyed
    // without being closed.
    Store().setValue(Key("Size"), size());
}

QString TAnalyserForm::SettingsText() const
{
    // The FFT size is taken from the shown frame when there is one, because the list may have
    // changed since; the time is the current one, in ISO 8601.
    return QStringLiteral("FFT size %1, %2 window, averaging %3, levels in %4; %5")
        .arg(shown_ ? shown_->FftSize : kFftSizes[FftSizeList->currentIndex()])
        .arg(WindowList->currentText(), AveragingList->currentText(), Spectrum->LevelUnit(),
             QDateTime::currentDateTime().toString(Qt::ISODate));
}

void TAnalyserForm::ReadSettings()
{
    const QSettings store = Store();
    // A device that is not there now may come back: it stays chosen, and is
    // recorded once it returns.
    const QString input = store.value(Key("Input")).toString();
    if (!input.isEmpty()) {
        if (InputList->findText(input, Qt::MatchExactly) < 0)
            InputList->addItem(input);
        InputList->setCurrentIndex(InputList->findText(input, Qt::MatchExactly));
    }
    // A stored value that is missing, not a number or out of range falls back: an FftSize of 7
    // with five sizes gives 3, that is 32768.
    const auto index = [&store](const char* name, int count, int fallback) {
        bool ok = false;
        const int v = store.value(Key(name)).toInt(&ok);
        return ok && v >= 0 && v < count ? v : fallback;
    };
    FftSizeList->setCurrentIndex(index("FftSize", FftSizeList->count(), kDefaultFftSize));
    // The fallback index 1 is the Blackman-Harris window.
    WindowList->setCurrentIndex(index("Window", WindowList->count(), 1));
    AveragingList->setCurrentIndex(index("Averaging", AveragingList->count(), 0));
    AxisList->setCurrentIndex(index("Axis", AxisList->count(), 0));
    LevelsList->setCurrentIndex(index("Levels", LevelsList->count(), 0));
    TimeDivList->setCurrentIndex(index("TimePerDivision", TimeDivList->count(), kDefaultTimePerDivision));
    PeakHoldBox->setChecked(store.value(Key("PeakHold")).toBool());
    // SettingsChange does not run on restore, so the axis and the level unit are given to the
    // spectrum here.
    Spectrum->SetLogarithmic(AxisList->currentIndex() == 0);
    Spectrum->SetDensity(LevelsList->currentIndex() == 1);
}

LiveSettings TAnalyserForm::ChosenSettings() const
{
    LiveSettings s;
    // Each list's index is used directly on its table, which holds because each list is built from
    // that table and has the same length.
    s.FftSize = kFftSizes[FftSizeList->currentIndex()];
    s.Window = kWindows[WindowList->currentIndex()];
    const AveragingChoice& a = kAveraging[AveragingList->currentIndex()];
    s.Mode = a.Mode;
    // With averaging Off, neither TimeConstantSeconds nor Frames is set, so LiveSettings keeps its
    // own values; an entry of 16.0 becomes 16 frames.
    if (a.Mode == Averaging::Exponential)
        s.TimeConstantSeconds = a.Value;
    else if (a.Mode == Averaging::Frames)
        s.Frames = static_cast<int>(a.Value);
    s.PeakHold = PeakHoldBox->isChecked();
    s.ScopeSecondsPerDivision = kTimesPerDivision[TimeDivList->currentIndex()];
    return s;
}

void TAnalyserForm::Listen()
{
    // The old pipeline is dropped before the new one opens, so at most one holds an input.
    live_.reset();
    const std::string choice = InputList->currentText().toStdString();
    // Remembered so that WatchOutput can tell when the generator moves to another device.
    listenedOutput_ = outputDevice_();
    InputOpener opener;
    std::string shown = choice;
    if (choice == kGeneratorInput) {
        opener = inputs_.WhatPlays(listenedOutput_.toStdString());
        // The name handed to the pipeline says which output device is being recorded.
        shown = "What this generator plays (" + listenedOutput_.toStdString() + ")";
    } else {
        opener = inputs_.Device(choice);
    }
    live_ = std::make_unique<LiveThread>(std::move(opener), shown, kAnalyserRateHz, kAnalyserChannels,
                                         ChosenSettings());
    connect(live_->Capture(), &LiveCapture::Framed, this,
            [this, capture = live_->Capture()](std::shared_ptr<const LiveFrame> frame) {
                // The frame is acknowledged with FrameTaken whether it was shown or not, so this
                // also happens while frozen.
                if (!Frozen())
                    ShowFrame(std::move(frame));
                // A frame of a pipeline since replaced may still arrive: its
                // capture is gone.
                if (live_ && live_->Capture() == capture)
                    capture->FrameTaken();
            });
    connect(live_->Capture(), &LiveCapture::StatusChanged, this, &TAnalyserForm::ShowStatus);
    // start() also restarts a timer that is already running, so listening anew resets the
    // one-second count.
    outputWatch_.start();
}

// Following what the generator plays: another output device means another
// sink to record.
void TAnalyserForm::WatchOutput()
{
    // This only applies while the generator entry is chosen, since a capture device is not tied to
    // the output.
    if (InputList->currentText() == QString::fromUtf8(kGeneratorInput) && outputDevice_() != listenedOutput_)
        Listen();
}

void TAnalyserForm::ShowStatus(const QString& text, bool recording)
{
    // Nothing recorded shows nothing: the last figures are no longer true.
    recording_ = recording;
    // While frozen, the frozen frame stays whatever the status says.
    if (!recording && !Frozen())
        ShowFrame(nullptr);
    StatusLabel->setText(text);
    QPalette palette = StatusLabel->palette();
    // When not recording, the status turns a dark red; when recording, it uses the palette's text
    // colour.
    palette.setColor(QPalette::WindowText,
                     recording ? palette.color(QPalette::Text) : QColor(0xb0, 0x10, 0x10));
    StatusLabel->setPalette(palette);
}

void TAnalyserForm::InputListChange()
{
    QSettings store = Store();
    // The chosen input is saved and listened to at once.
    store.setValue(Key("Input"), InputList->currentText());
    Listen();
}

void TAnalyserForm::SettingsChange()
{
    QSettings store = Store();
    // All seven settings are stored on any change, whichever control sent it.
    store.setValue(Key("FftSize"), FftSizeList->currentIndex());
    store.setValue(Key("Window"), WindowList->currentIndex());
    store.setValue(Key("Averaging"), AveragingList->currentIndex());
    store.setValue(Key("Axis"), AxisList->currentIndex());
    store.setValue(Key("Levels"), LevelsList->currentIndex());
    store.setValue(Key("TimePerDivision"), TimeDivList->currentIndex());
    store.setValue(Key("PeakHold"), PeakHoldBox->isChecked());
    Spectrum->SetLogarithmic(AxisList->currentIndex() == 0);
    Spectrum->SetDensity(LevelsList->currentIndex() == 1);
    // A running pipeline takes the new settings without a restart; before the first show there is
    // no pipeline.
    if (live_)
        live_->Configure(ChosenSettings());
}

void TAnalyserForm::ShowFrame(std::shared_ptr<const LiveFrame> frame)
{
    // shown_ is set first because SettingsText reads the FFT size from it.
    shown_ = frame;
    shownSettings_ = frame ? SettingsText() : QString();
    for (size_t c = 0; c < Readouts.size(); ++c) {
        // A null frame, or a channel the frame lacks, gives four empty texts and so blanks that
        // row.
        const std::array<QString, 4> texts = frame && c < frame->Channels.size()
                                                 ? ReadoutTexts(frame->Channels[c].Tone)
                                                 : std::array<QString, 4>{};
        // A label whose text changes is laid out again: only those that change.
        for (size_t col = 0; col < texts.size(); ++col)
            if (Readouts[c][col]->text() != texts[col])
                Readouts[c][col]->setText(texts[col]);
    }
    Spectrum->SetFrame(frame);
    Scope->SetFrame(frame);
    // The frame is moved into the last view because it is not needed here afterwards.
    Meters->SetFrame(std::move(frame));
}

bool TAnalyserForm::Frozen() const
{
    return FreezeButton->isChecked();
}

void TAnalyserForm::FreezeButtonClick()
{
    // clicked comes after the check state has toggled, so Frozen() already gives the new state.
    FreezeButton->setText(Frozen() ? QStringLiteral("&Go on") : QStringLiteral("&Freeze"));
    // Going on while nothing records blanks the figures that were kept while frozen.
    if (!Frozen() && !recording_)
        ShowFrame(nullptr);
    for (QPushButton* b : {ExportPngButton, ExportSvgButton, ExportCsvButton})
        b->setEnabled(Frozen() && shown_);
}

// Draws the export page: one line for the input and one for the settings, one line per channel,
// then the spectrum in 60 % of the remaining height, with the scope and meters below it.
void TAnalyserForm::PaintView(QPainter& p, const QRectF& area) const
{
    p.fillRect(area, Qt::white);
    const QFontMetricsF m(font());
    p.setFont(font());
    p.setPen(Qt::black);
    double y = area.top() + 4.0;
    p.drawText(QRectF(area.left() + 8.0, y, area.width() - 16.0, m.height()), Qt::AlignLeft,
               QStringLiteral("Input: %1").arg(InputList->currentText()));
    y += m.height();
    p.drawText(QRectF(area.left() + 8.0, y, area.width() - 16.0, m.height()), Qt::AlignLeft, shownSettings_);
    for (size_t c = 0; shown_ && c < shown_->Channels.size(); ++c) {
        y += m.height();
        const std::array<QString, 4> t = ReadoutTexts(shown_->Channels[c].Tone);
        p.drawText(QRectF(area.left() + 8.0, y, area.width() - 16.0, m.height()), Qt::AlignLeft,
                   QStringLiteral("%1: %2, %3, THD %4, THD+N %5").arg(c + 1).arg(t[0], t[1], t[2], t[3]));
    }
    y += m.height() + 4.0;
    const double rest = area.bottom() - y;
    Spectrum->Paint(p, QRectF(area.left(), y, area.width(), rest * 0.6));
    const double lower = y + rest * 0.6;
    // The meters take a fifth of the width, but at least 160: a width of 1400 gives 280, leaving
    // 1120 for the scope.
    const double metersWidth = std::max(160.0, area.width() * 0.2);
    Scope->Paint(p, QRectF(area.left(), lower, area.width() - metersWidth, area.bottom() - lower));
    Meters->Paint(p, QRectF(area.right() - metersWidth, lower, metersWidth, area.bottom() - lower));
}

QByteArray TAnalyserForm::Png() const
{
    return PngBytes(QSize(kExportWidth, kExportHeight),
                    [this](QPainter& painter, const QRectF& area) { PaintView(painter, area); });
}

QByteArray TAnalyserForm::Svg() const
{
    return SvgBytes(QSize(kExportWidth, kExportHeight), QStringLiteral("Orvana analyser"),
                    [this](QPainter& painter, const QRectF& area) { PaintView(painter, area); });
}

QByteArray TAnalyserForm::Csv() const
{
    // Without a frame, the table is empty.
    if (!shown_)
        return {};
    const size_t channels = shown_->Channels.size();
    // Whether the peak-hold columns appear is decided by channel 0 alone.
    const bool held = !shown_->Channels[0].PeakHoldPower.empty();
    std::vector<std::vector<float>> levels, heldLevels;
    for (const ChannelFrame& c : shown_->Channels) {
        levels.push_back(c.SpectrumDb());
        heldLevels.push_back(c.PeakHoldDb());
    }
    std::string text = "frequency_hz";
    for (size_t c = 0; c < channels; ++c)
        text += ",level_dbfs_" + std::to_string(c + 1);
    for (size_t c = 0; held && c < channels; ++c)
        text += ",peak_hold_dbfs_" + std::to_string(c + 1);
    text += "\n";
    char field[48];
    // One row per bin of channel 0's spectrum; the frequency is k times BinHz, so with a BinHz of
    // 1.46484375, k = 2 gives "2.9297".
    for (size_t k = 0; k < levels[0].size(); ++k) {
        std::snprintf(field, sizeof field, "%.4f", static_cast<double>(k) * shown_->BinHz);
        text += field;
        for (size_t c = 0; c < channels; ++c) {
            std::snprintf(field, sizeof field, ",%.2f", static_cast<double>(levels[c][k]));
            text += field;
        }
        for (size_t c = 0; held && c < channels; ++c) {
            std::snprintf(field, sizeof field, ",%.2f", static_cast<double>(heldLevels[c][k]));
            text += field;
        }
        text += "\n";
    }
    return QByteArray::fromStdString(text);
}

void TAnalyserForm::Export(const QString& filter, const QString& extension,
                           const std::function<QByteArray()>& make)
{
    // Nothing is exported without a shown frame; the file name that ExportToFile passes is not
    // used, and the bytes come from make.
    if (shown_)
        ExportToFile(this, filter, extension, [&make](const QString&) { return make(); });
}

void TAnalyserForm::ExportPngButtonClick()
{
    Export(QStringLiteral("PNG images|*.png"), QStringLiteral("png"), [this] { return Png(); });
}

void TAnalyserForm::ExportSvgButtonClick()
{
    Export(QStringLiteral("SVG drawings|*.svg"), QStringLiteral("svg"), [this] { return Svg(); });
}

void TAnalyserForm::ExportCsvButtonClick()
{
    Export(QStringLiteral("CSV files|*.csv"), QStringLiteral("csv"), [this] { return Csv(); });
}

void TAnalyserForm::showEvent(QShowEvent* event)
{
    // Listening starts on the first show, and again on any show after closeEvent has dropped the
    // pipeline.
    if (!live_)
        Listen();
    QWidget::showEvent(event);
}

void TAnalyserForm::closeEvent(QCloseEvent* event)
{
    // Nobody watches: the input is left to others.
    Store().setValue(Key("Size"), size());
    // The timer stops first so that WatchOutput cannot start a new pipeline after the input is
    // released.
    outputWatch_.stop();
    live_.reset();
    event->accept();
}

}  // namespace orv::analyser
