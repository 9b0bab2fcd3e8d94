// The Analyser window, offscreen: what it draws of a known tone, its
// readouts, how it opens from the generator's menu, its exports, its help
// topic, and that it fits a small screen.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "generator/analyser/AnalyserForm.h"
#include "generator/audioin/FakeWaveIn.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "tests/analyser/PacedTone.h"
#include "tests/analyser/Signals.h"

namespace orv::analyser {
namespace {

class AnalyserFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs_ = dialogs.get();
        Dialogs::Install(std::move(dialogs));
    }
    void TearDown() override
    {
        form_.reset();
        Dialogs::Install(nullptr);
    }

    // A window whose inputs all hear the paced tone, the generator's under
    // the name of its output.
    void Create()
    {
        AnalyserInputs inputs;
        inputs.DeviceNames = [] { return std::vector<std::string>{"Line in", "Monitor of Speakers"}; };
        inputs.Device = [this](const std::string& name) {
            opened_.push_back(name);
            return test::OpenPacedTone(tone_);
        };
        inputs.WhatPlays = [this](const std::string& output) {
            opened_.push_back("plays: " + output);
            return test::OpenPacedTone(tone_);
        };
        form_ = std::make_unique<TAnalyserForm>([this] { return output_; }, inputs);
    }

    // Shows the window and waits until its readouts show the tone and a
    // whole FFT block of it has been drawn.
    bool ShowTone()
    {
        form_->show();
        uint64_t from = 0;
        const bool heard = QTest::qWaitFor(
            [&] {
                const auto& f = form_->Shown();
                if (!f || !f->Channels[0].Tone.FrequencyHz ||
                    std::fabs(*f->Channels[0].Tone.FrequencyHz - tone_->Hz.load()) > 0.001)
                    return false;
                from = f->RecordedFrames;
                return true;
            },
            10000);
        return heard &&
               QTest::qWaitFor(
                   [&] { return form_->Shown()->RecordedFrames > from + form_->ChosenSettings().FftSize; },
                   10000);
    }

    QTemporaryDir config_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::shared_ptr<test::PacedTone> tone_ = std::make_shared<test::PacedTone>();
    QString output_ = QStringLiteral("Default");
    std::vector<std::string> opened_;
    std::unique_ptr<TAnalyserForm> form_;
};

// How far a pixel's colour lies from a channel's trace colour.
int Distance(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}

TEST_F(AnalyserFormTest, TheSpectrumsPeakIsDrawnAtTheTonesFrequencyAndLevel)
{
    const struct {
        double Hz, LevelDbfs;
        int Axis;  // 0 logarithmic, 1 linear
    } cases[] = {{997.0, -20.0, 0}, {5000.0, -60.0, 1}, {150.0, -6.0, 0}};
    Create();
    form_->WindowList->setCurrentIndex(2);  // flat top: the level between bins too
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hz);
        tone_->Hz = c.Hz;
        tone_->LevelDbfs = c.LevelDbfs;
        form_->AxisList->setCurrentIndex(c.Axis);
        form_->SettingsChange();
        ASSERT_TRUE(ShowTone()) << form_->StatusLabel->text().toStdString();
        form_->FreezeButton->click();
        ASSERT_TRUE(form_->Frozen());
        EXPECT_EQ(form_->Readouts[0][0]->text(), QString::number(c.Hz, 'f', 3) + " Hz");
        EXPECT_EQ(form_->Readouts[1][1]->text(), QString::number(c.LevelDbfs, 'f', 2) + " dBFS");

        const QImage picture = form_->Spectrum->grab().toImage();
        const SpectrumScale s = form_->Spectrum->ScaleIn(QRectF(form_->Spectrum->rect()));
        // The highest point of a trace within the plot: of the peak trace
        // where a column spans several bins.
        QPoint top(-1, picture.height());
        for (int y = static_cast<int>(s.Plot.top()) + 1; y < s.Plot.bottom() && top.x() < 0; ++y)
            for (int x = static_cast<int>(s.Plot.left()) + 1; x < s.Plot.right(); ++x)
                if (Distance(picture.pixel(x, y), ChannelColour(0)) < 60 ||
                    Distance(picture.pixel(x, y), ChannelColour(1)) < 60 ||
                    Distance(picture.pixel(x, y), PeakColour(0)) < 40 ||
                    Distance(picture.pixel(x, y), PeakColour(1)) < 40) {
                    top = QPoint(x, y);
                    break;
                }
        ASSERT_GE(top.x(), 0) << "no trace drawn";
        EXPECT_NEAR(top.x(), s.XOfHz(c.Hz), 3.0);
        EXPECT_NEAR(s.DbOfY(top.y()), c.LevelDbfs, 1.5);
        form_->FreezeButton->click();
    }
}

// The views repaint on the screen only where a frame's live part changes:
// after each frame what the window holds must be the whole picture of it,
// as the view draws it anew.
TEST(AnalyserViewsTest, WhatTheScreenHoldsIsTheWholePictureOfEachFrame)
{
    const struct {
        const char* Name;
        bool PeakHold;
        std::vector<test::ToneSpec> Frames;
    } cases[] = {
        {"a tone that moves and grows",
         false,
         {{997.0, -20.0, {}, -400.0}, {1500.0, -6.0, {-40.0}, -90.0}, {150.0, -60.0, {}, -400.0}}},
        {"noise that falls, held",
         true,
         {{1000.0, -400.0, {}, -40.0}, {3000.0, -10.0, {-30.0, -50.0}, -100.0}, {40.0, -3.0, {}, -120.0}}},
        {"a tone that stands, then moves a little",
         false,
         {{997.0, -20.0, {-70.0}, -400.0},
          {997.0, -20.0, {-70.0}, -400.0},
          {1003.0, -20.0, {-70.0}, -400.0},
          {1003.0, -20.01, {-70.0}, -400.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* spectrum = new TSpectrumView(&window);
        auto* scope = new TScopeView(&window);
        auto* meters = new TLevelMeters(&window);
        const std::vector<TFrameView*> views = {spectrum, scope, meters};
        for (TFrameView* v : views)
            layout->addWidget(v);
        window.resize(800, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        LiveSettings settings;
        settings.FftSize = 8192;
        settings.PeakHold = c.PeakHold;
        LiveAnalysis analysis(48000.0, 2, settings);
        for (size_t f = 0; f < c.Frames.size(); ++f) {
            SCOPED_TRACE(f);
            const std::vector<float> samples = test::Interleave(test::Tone(c.Frames[f], 48000.0, 9600), 2);
            analysis.Add(samples.data(), 9600);
            const auto frame = analysis.Analyse();
            ASSERT_TRUE(frame);
            for (TFrameView* v : views)
                v->SetFrame(frame);
            QApplication::processEvents();
            for (size_t i = 0; i < views.size(); ++i) {
                const char* names[] = {"spectrum", "scope", "meters"};
                SCOPED_TRACE(names[i]);
                TFrameView* v = views[i];
                const QPoint at = v->mapTo(&window, QPoint(0, 0));
                const QImage shown = QGuiApplication::primaryScreen()
                                         ->grabWindow(window.winId(), at.x(), at.y(), v->width(), v->height())
                                         .toImage()
                                         .convertToFormat(QImage::Format_RGB32);
                const QImage whole = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_EQ(shown.size(), whole.size());
                int differ = 0;
                for (int y = 0; y < shown.height(); ++y)
                    for (int x = 0; x < shown.width(); ++x)
                        differ += shown.pixel(x, y) != whole.pixel(x, y);
                EXPECT_EQ(differ, 0);
            }
        }
    }
}

// A frame that draws the meters just as the frame before did leaves them
// as they are; one whose levels move repaints them.
TEST(AnalyserViewsTest, TheMetersRepaintOnlyWhenWhatTheyDrawChanges)
{
    TLevelMeters meters;
    meters.resize(150, 300);
    meters.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meters));
    struct Paints : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            Count += e->type() == QEvent::Paint;
            return false;
        }
        int Count = 0;
    } paints;
    meters.installEventFilter(&paints);
    LiveSettings settings;
    settings.FftSize = 8192;
    LiveAnalysis analysis(48000.0, 2, settings);
    const struct {
        double LevelDbfs;
        bool Repaints;
    } frames[] = {{-20.0, true}, {-20.0, false}, {-20.0, false}, {-6.0, true}, {-6.0, false}};
    for (size_t f = 0; f < std::size(frames); ++f) {
        SCOPED_TRACE(f);
        const std::vector<float> samples =
            test::Interleave(test::Tone({997.0, frames[f].LevelDbfs, {}, -400.0}, 48000.0, 9600), 2);
        analysis.Add(samples.data(), 9600);
        paints.Count = 0;
        meters.SetFrame(analysis.Analyse());
        QApplication::processEvents();
        EXPECT_EQ(paints.Count > 0, frames[f].Repaints);
    }
}

// A frame of one channel from samples, as the window's analysis makes it.
std::shared_ptr<const LiveFrame> FrameOf(const std::vector<double>& x, const LiveSettings& settings)
{
    LiveAnalysis analysis(48000.0, 1, settings);
    const std::vector<float> samples = test::Interleave(x, 1);
    analysis.Add(samples.data(), x.size());
    return analysis.Analyse();
}

// The cursor reads the bin nearest the mouse, not the one below it.
TEST(AnalyserViewsTest, TheCursorReadsTheNearestBin)
{
    LiveSettings settings;
    settings.FftSize = 4096;
    settings.Window = FftWindow::Rectangular;
    const double bin = 48000.0 / 4096;
    TSpectrumView view;
    view.SetFrame(FrameOf(test::Tone({100 * bin, -6.0, {}, -400.0}, 48000.0, 4096), settings));
    const struct {
        double Bins;  // where the mouse is
        int Read;
    } cases[] = {{99.4, 99}, {99.6, 100}, {100.0, 100}, {100.4, 100}, {100.6, 101}, {0.3, 0}, {2048.4, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bins);
        const auto text = view.Readout(c.Bins * bin);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->startsWith(QString::number(c.Read * bin, 'f', 1) + " Hz: 1 "))
            << text->toStdString();
        if (c.Read == 100)
            EXPECT_TRUE(text->endsWith(" -6.0 dBFS per bin")) << text->toStdString();
    }
}

// White noise of a known RMS is drawn at its level per bin (the mean of a
// column's bins, not their highest, which the peak trace shows) and, as a
// density, at its level per hertz.
TEST(AnalyserViewsTest, NoiseIsDrawnAtItsLevelPerBinAndPerHertz)
{
    const double rms = std::pow(10.0, -60.0 / 20.0), rate = 48000.0;
    const double density = 10.0 * std::log10(2.0 * rms * rms / rate);  // RMS^2 per Hz, one-sided
    for (const FftWindow w : {FftWindow::Hann, FftWindow::BlackmanHarris7, FftWindow::FlatTop}) {
        SCOPED_TRACE(static_cast<int>(w));
        LiveSettings settings;
        settings.Window = w;
        settings.Mode = Averaging::Frames;
        const auto frame = FrameOf(test::Tone({1000.0, -400.0, {}, -60.0}, rate, 32768), settings);
        ASSERT_TRUE(frame);
        // A column of twelve thousand bins, as at the top of a logarithmic axis.
        const ColumnPower column = ColumnOf(frame->Channels[0].SpectrumPower, 3000.0, 15000.0);
        const double perBin = 10.0 * std::log10(column.Mean);
        EXPECT_NEAR(perBin - 10.0 * std::log10(2.0 * frame->NoiseBandwidthHz), density, 0.3);
        EXPECT_GT(10.0 * std::log10(column.Peak), perBin + 6.0);
        TSpectrumView view;
        view.SetFrame(frame);
        EXPECT_EQ(view.LevelUnit(), "dBFS per bin");
        view.SetDensity(true);
        EXPECT_EQ(view.LevelUnit(), "dBFS/Hz");
        EXPECT_TRUE(view.Readout(12000.0)->endsWith(" dBFS/Hz"));
    }
}

TEST(AnalyserViewsTest, LinesAreClippedToTheirPlot)
{
    const QRectF plot(10.0, 10.0, 100.0, 50.0);
    const struct {
        const char* Name;
        QPolygonF Line;
        std::vector<QPolygonF> Parts;
    } cases[] = {
        {"within", QPolygonF{{20, 20}, {30, 40}, {40, 20}}, {QPolygonF{{20, 20}, {30, 40}, {40, 20}}}},
        {"below the bottom", QPolygonF{{20, 80}, {60, 90}}, {}},
        {"through the bottom and back",
         QPolygonF{{20, 40}, {40, 80}, {60, 40}},
         {QPolygonF{{20, 40}, {30, 60}}, QPolygonF{{50, 60}, {60, 40}}}},
        {"across the plot", QPolygonF{{0, 30}, {120, 30}}, {QPolygonF{{10, 30}, {110, 30}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ClippedLines(c.Line, plot), c.Parts);
    }
}

TEST_F(AnalyserFormTest, ItRecordsWhatTheGeneratorPlaysAndFollowsItsOutput)
{
    Create();
    form_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->StatusLabel->text().isEmpty(); }, 5000));
    EXPECT_EQ(form_->InputList->currentText(), "What this generator plays");
    ASSERT_EQ(opened_, std::vector<std::string>{"plays: Default"});
    EXPECT_EQ(form_->StatusLabel->text(), "Recording from What this generator plays (Default).");
    output_ = QStringLiteral("Speakers");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened_.size() == 2; }, 5000));
    EXPECT_EQ(opened_[1], "plays: Speakers");

    // Another input, remembered by name for the next window.
    form_->InputList->setCurrentIndex(form_->InputList->findText("Line in"));
    form_->InputListChange();
    EXPECT_EQ(opened_.back(), "Line in");
    form_.reset();
    opened_.clear();
    Create();
    EXPECT_EQ(form_->InputList->currentText(), "Line in");
    form_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened_.empty(); }, 5000));
    EXPECT_EQ(opened_[0], "Line in");
}

TEST_F(AnalyserFormTest, AnInputNotPresentStaysChosen)
{
    QSettings(QStringLiteral("Kelvane"), QStringLiteral("Orvana"))
        .setValue(QStringLiteral("Analyser/Input"), QStringLiteral("USB interface"));
    Create();
    EXPECT_EQ(form_->InputList->currentText(), "USB interface");
}

TEST_F(AnalyserFormTest, TheFrozenViewIsExported)
{
    Create();
    EXPECT_FALSE(form_->ExportPngButton->isEnabled());
    ASSERT_TRUE(ShowTone());
    EXPECT_FALSE(form_->ExportCsvButton->isEnabled()) << "only a frozen view is exported";
    form_->FreezeButton->click();
    const auto frozen = form_->Shown();
    QTest::qWait(200);
    EXPECT_EQ(form_->Shown(), frozen) << "a frozen view stays";

    QTemporaryDir dir;
    const QString png = dir.filePath("view.png"), svg = dir.filePath("view.svg"),
                  csv = dir.filePath("view.csv");
    dialogs_->Files = {png, svg, csv};
    form_->ExportPngButton->click();
    form_->ExportSvgButton->click();
    form_->ExportCsvButton->click();
    for (const auto& shown : dialogs_->Log)
        ASSERT_EQ(shown.Kind, "save") << shown.Text.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_GE(image.width(), 1000);
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svgFile.readAll().contains("<svg"));
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csvFile.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "frequency_hz,level_dbfs_1,level_dbfs_2");
    EXPECT_EQ(static_cast<size_t>(lines.size()), frozen->FftSize / 2 + 3);  // header, bins, empty end
    // The tone's bin is the table's highest.
    double best = -1000.0, bestHz = 0.0;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f[1].toDouble() > best)
            best = f[1].toDouble(), bestHz = f[0].toDouble();
    }
    EXPECT_NEAR(bestHz, 997.0, frozen->BinHz);
}

TEST_F(AnalyserFormTest, F1OpensItsHelpTopicWhichNamesEveryControl)
{
    Create();
    form_->HelpFile = QStringLiteral(ORV_HELP_FILE);
    form_->show();
    form_->activateWindow();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 2000));
    QTest::keyClick(form_->FftSizeList, Qt::Key_F1);
    EXPECT_EQ(ShownHelpTopic(), "analyser");

    // The topic, from its anchor to the next heading, as plain text.
    QFile file(QStringLiteral(ORV_HELP_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    const qsizetype from = html.indexOf(QStringLiteral("<a name=\"analyser\">"));
    ASSERT_GE(from, 0);
    const qsizetype to = html.indexOf(QRegularExpression(QStringLiteral("<h[23]")), from);
    QString topic = html.mid(from, to - from);
    topic = topic.remove(QRegularExpression(QStringLiteral("<[^>]*>"))).simplified();
    // Every caption, button, group and choice of window and axis, as the window shows it.
    QStringList names;
    for (const QLabel* label : form_->findChildren<QLabel*>())
        if (label->text().endsWith(':'))
            names << label->text().chopped(1);
    for (const QAbstractButton* button : form_->findChildren<QAbstractButton*>())
        names << button->text().remove('&');
    for (const QGroupBox* group : form_->findChildren<QGroupBox*>())
        names << group->title();
    for (const QComboBox* list : {form_->WindowList, form_->AxisList})
        for (int i = 0; i < list->count(); ++i)
            names << list->itemText(i);
    names << QStringLiteral("Go on");
    for (const QString& name : names)
        EXPECT_TRUE(topic.contains(name)) << name.toStdString();
}

// The window opens at a useful size within an 800x600 screen (with its
// title bar and a panel), its least too, and opens again as it was left.
TEST_F(AnalyserFormTest, OpensWithinAnSvgaScreenAndKeepsItsSize)
{
    Create();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    const QSize opened = form_->size();
    EXPECT_LE(opened.width(), 800);
    EXPECT_LE(opened.height(), 600 - 60);
    EXPECT_GE(opened.width(), 700);
    EXPECT_GE(opened.height(), 480);
    EXPECT_LE(form_->minimumSizeHint().width(), 800);
    EXPECT_LE(form_->minimumSizeHint().height(), 600 - 60);
    EXPECT_GT(opened.width(), form_->minimumSizeHint().width()) << "it opens roomier than its least";

    const QSize left = form_->minimumSizeHint() + QSize(7, 3);
    ASSERT_NE(left, opened);
    form_->resize(left);
    form_->close();
    form_.reset();
    Create();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    EXPECT_EQ(form_->size(), left);
}

// An export says what made it: the input, the FFT size, window, averaging
// and levels' unit, and when; its picture names the spectrum's unit.
TEST_F(AnalyserFormTest, AnExportCarriesItsSettings)
{
    Create();
    form_->FftSizeList->setCurrentIndex(1);    // 8192
    form_->WindowList->setCurrentIndex(0);     // Hann
    form_->AveragingList->setCurrentIndex(2);  // exponential, 1 s
    form_->SettingsChange();
    ASSERT_TRUE(ShowTone());
    form_->FreezeButton->click();
    const QString svg = QString::fromUtf8(form_->Svg());
    for (const QString& said :
         {QStringLiteral("Input: What this generator plays"), QStringLiteral("FFT size 8192"),
          QStringLiteral("Hann window"), QStringLiteral("averaging Exponential, 1 s"),
          QStringLiteral("levels in dBFS per bin"),
          QStringLiteral("dBFS per bin: a full-scale sine peaks at 0 dBFS"),
          QDate::currentDate().toString(Qt::ISODate)})
        EXPECT_TRUE(svg.contains(said)) << said.toStdString();
}

// The window at its smallest, on the screen the environment names
// (ORV_SCREEN, "WIDTHxHEIGHT" in device pixels; 1024x768 unless set),
// leaving room for a title bar and a panel.
// Pixels of a view drawn in either channel's colour: its traces, bars and
// figures.
int ChannelPixels(QWidget& view)
{
    const QImage picture = view.grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            for (size_t c = 0; c < kAnalyserChannels; ++c)
                if (Distance(picture.pixel(x, y), ChannelColour(c)) < 60) {
                    ++count;
                    break;
                }
    return count;
}

// An input that goes blanks the figures, plots and meters rather than keep
// the last ones as if live, and the status says it is lost; a frozen view
// stays until it goes on. Once the input is back it shows again.
TEST_F(AnalyserFormTest, ALostInputBlanksTheViewUntilItReturns)
{
    Create();
    ASSERT_TRUE(ShowTone()) << form_->StatusLabel->text().toStdString();
    QWidget* const views[] = {form_->Spectrum, form_->Scope, form_->Meters};
    for (QWidget* view : views)
        ASSERT_GT(ChannelPixels(*view), 0) << view->metaObject()->className();
    const auto lost = [&] {
        return form_->StatusLabel->text().endsWith(" was lost: it was removed. Waiting for it to return.");
    };

    tone_->Removed = true;
    ASSERT_TRUE(QTest::qWaitFor(lost, 5000)) << form_->StatusLabel->text().toStdString();
    EXPECT_FALSE(form_->Shown());
    for (const auto& channel : form_->Readouts)
        for (const QLabel* label : channel)
            EXPECT_EQ(label->text().toStdString(), "");
    for (QWidget* view : views)
        EXPECT_EQ(ChannelPixels(*view), 0) << view->metaObject()->className();

    tone_->Removed = false;
    ASSERT_TRUE(ShowTone()) << form_->StatusLabel->text().toStdString();
    EXPECT_TRUE(form_->StatusLabel->text().endsWith(" is back; recording again."));
    form_->FreezeButton->click();
    const auto frozen = form_->Shown();
    const QString figure = form_->Readouts[0][0]->text();
    tone_->Removed = true;
    ASSERT_TRUE(QTest::qWaitFor(lost, 5000)) << form_->StatusLabel->text().toStdString();
    EXPECT_EQ(form_->Shown(), frozen);
    EXPECT_EQ(form_->Readouts[0][0]->text(), figure);
    form_->FreezeButton->click();
    EXPECT_FALSE(form_->Shown());
    EXPECT_EQ(form_->Readouts[0][0]->text().toStdString(), "");
}

TEST_F(AnalyserFormTest, FitsTheScreen)
{
    const QString screen = qEnvironmentVariable("ORV_SCREEN", QStringLiteral("1024x768"));
    const int width = screen.section('x', 0, 0).toInt(), height = screen.section('x', 1, 1).toInt();
    Create();
    const double ratio = form_->devicePixelRatioF();
    const QSize least = form_->minimumSizeHint();
    EXPECT_LE(least.width() * ratio, width) << least.width() << " at " << ratio;
    EXPECT_LE((least.height() + 60) * ratio, height) << least.height() << " at " << ratio;
}

TEST_F(AnalyserFormTest, FitsAFullHdScreenAtTwiceTheScale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("ORV_SCREEN"), QStringLiteral("1920x1080"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=AnalyserFormTest.FitsTheScreen")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("[  PASSED  ] 1 test"));
}

}  // namespace
}  // namespace orv::analyser
