// The Measure window: how it opens, what a result shows, its exports and
// its remembered settings.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "generator/audioin/FakeWaveIn.h"
#include "generator/loopback/DeviceClaim.h"
#include "generator/measurewindow/MeasureForm.h"
#include "generator/measurewindow/MeasurePlots.h"
#include "generator/measurewindow/MeasureReport.h"
#include "measure/Report.h"
#include "measure/SavedMeasurement.h"
#include "measure/WaveData.h"
#include "platform/Help.h"
#include "tests/loopback/FakeLoop.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

using measure::Analysis;

// Levels falling by 10 dB per decade from 0 dB at 20 Hz, channel 2 6 dB
// lower; an impulse at 0 ms; harmonics 2 to 4, the 5th beyond the sweep.
Analysis Made(size_t channels)
{
    // Builds 201 points spaced evenly on a log scale. 20 * 1000^(i / 200) runs from 20 Hz at i = 0
    // to 20000 Hz at i = 200, and the phase grows by 0.5 degrees per step.
    Analysis a;
    a.Rate = 48000;
    for (size_t c = 0; c < channels; ++c) {
        measure::ChannelResult r;
        for (int i = 0; i <= 200; ++i) {
            const double hz = 20.0 * std::pow(1000.0, i / 200.0);
            // At 1000 Hz the level is -10 * log10(50), about -17 dB. Channel 2 sits 6 dB lower at
            // every point.
            r.Response.push_back({hz, -10.0 * std::log10(hz / 20.0) - 6.0 * static_cast<double>(c), 0.5 * i});
        }
        r.GainDb = -17.0;
        r.ImpulseStartMs = -2.0;
        // The impulse has 1057 samples and starts 2 ms early. At 48000 Hz, 2 ms is 96 samples, so
        // index 96 falls at 0 ms.
        r.Impulse.assign(1057, 0.0);
        r.Impulse[96] = c == 0 ? 0.8 : -0.4;
        r.Impulse[97] = 0.2;
        // Three harmonics are measured, and the fourth entry is left empty for the harmonic beyond
        // the sweep.
        r.HarmonicsDb = {-40.0, -55.0, -70.0, std::nullopt};
        r.ThdPercent = 1.01;
        r.NoiseDbfs = -96.0;
        a.Channels.push_back(r);
    }
    // Balance and phase are only set when there are two channels to compare.
    if (channels == 2) {
        a.BalanceDb = -6.0;
        a.PhaseDeg = 0.0;
    }
    return a;
}

class MeasureFormTest : public GeneratorTest {
protected:
    void SetUp() override
    {
        // A measurement claims its devices under the runtime folder: one of
        // its own keeps tests that run at once from holding each other's.
        ASSERT_TRUE(runtime_.isValid());
        // The previous value is kept so that TearDown can put it back.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        // The variable is set before the base SetUp, so the window it creates already uses this
        // folder.
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        GeneratorTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        // These are the input devices, as the list shows them after Default.
        fakeIn_.Devices = {"Line in", "Monitor of First card"};
        Open();
    }

    void TearDown() override
    {
        // The base fixture tears down first, so its windows are gone before the runtime folder
        // setting is restored.
        GeneratorTest::TearDown();
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }

    // The generator afresh, with the Measure window opened from its menu.
    void Open(char decimalSeparator = '.')
    {
        // Create replaces any earlier generator. The input is set before the menu command, so the
        // form uses it instead of the system's.
        Create(decimalSeparator);
        gen_->WaveIn = &fakeIn_;
        gen_->Measure1->trigger();
        ASSERT_NE(gen_->MeasureForm, nullptr);
        form_ = gen_->MeasureForm;
    }

    // Saves the shown result through the button under the typed name.
    QString Export(QPushButton* button, const QString& typed)
    {
        // The typed name is queued as the answer to the next save dialog.
        dialogs_->Files.push_back(files_.filePath(typed));
        button->click();
        // Returns an empty string when no file dialog has been asked for yet.
        return dialogs_->Requests.empty() ? QString() : files_.filePath(typed);
    }

    FakeWaveIn fakeIn_;
    QTemporaryDir files_;
    QTemporaryDir runtime_;
    QByteArray savedRuntime_;
    TMeasureForm* form_ = nullptr;
};

TEST_F(MeasureFormTest, OpensFromTheToolsMenuAndByItsKeyAsOneWindow)
{
    // Open, called in SetUp, has already opened the form from the Tools menu.
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->windowTitle(), "Measure");
    EXPECT_EQ(gen_->Measure1->text(), "&Measure...");
    EXPECT_TRUE(gen_->Tools1->actions().contains(gen_->Measure1));
    // No other command of the window has its key.
    const QKeySequence key = gen_->Measure1->shortcut();
    EXPECT_EQ(key, QKeySequence(Qt::CTRL | Qt::Key_M));
    // Every item of every menu on the menu bar is compared with the Measure key.
    for (QAction* menu : gen_->menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item == gen_->Measure1)
                continue;
            EXPECT_NE(item->shortcut(), key) << item->text().toStdString();
        }
    }
    const QStringList outputs{"Default", "First card", "Second card"};
    const QStringList inputs{"Default", "Line in", "Monitor of First card"};
    // The first item of each list is Default, followed by the devices in their order.
    for (int i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(form_->OutputDevice->itemText(i), outputs[i]);
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(form_->InputDevice->itemText(i), inputs[i]);
    EXPECT_EQ(form_->OutputDevice->count(), 3);
    EXPECT_EQ(form_->InputDevice->count(), 3);
    // No caption is cut.
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
        }
    }

    // F1 opens its help, Esc closes it.
    gen_->HelpFilePath = QStringLiteral(ORV_HELP_FILE);
    form_->activateWindow();
    QApplication::setActiveWindow(form_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_, 2000));
    // F1 in one of the form's fields opens the form's own topic, not the generator's.
    QTest::keyClick(form_->FromEdit, Qt::Key_F1);
    EXPECT_EQ(ShownHelpTopic(), "measure");
    // The form is activated again so that Esc reaches it after the help.
    form_->activateWindow();
    QApplication::setActiveWindow(form_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_, 2000));
    QTest::keyClick(form_->FromEdit, Qt::Key_Escape);
    EXPECT_FALSE(form_->isVisible());
    gen_->activateWindow();
    QApplication::setActiveWindow(gen_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gen_.get(), 2000));
    // Ctrl+M and, after it, the menu command both show the same form instead of making a new one.
    QTest::keyClick(gen_.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(gen_->MeasureForm, form_);
    EXPECT_TRUE(form_->isVisible());
    gen_->Measure1->trigger();
    EXPECT_EQ(gen_->MeasureForm, form_);
    // None of these steps showed a message.
    EXPECT_TRUE(dialogs_->Log.empty());
}

// Without a recording service of its own the window uses the system's, and
// lists of its devices those that record, not ALSA's plug-ins.
TEST_F(MeasureFormTest, OpensWithTheSystemsInputsWhenGivenNone)
{
    // No input is given to this generator, so WaveIn stays null until the form opens.
    Create();
    ASSERT_EQ(gen_->WaveIn, nullptr);
    gen_->Measure1->trigger();
    ASSERT_NE(gen_->MeasureForm, nullptr);
    EXPECT_NE(gen_->WaveIn, nullptr);
    const QComboBox* list = gen_->MeasureForm->InputDevice;
    EXPECT_EQ(list->itemText(0), "Default");
    // The expected list is Default followed by each system device that Listed accepts, in the
    // system's order.
    const std::vector<std::string> names = gen_->WaveIn->DeviceNames();
    QStringList listed{QStringLiteral("Default")};
    for (size_t k = 0; k < names.size(); ++k)
        if (gen_->WaveIn->Listed(static_cast<int>(k)))
            listed << QString::fromStdString(names[k]);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);
    EXPECT_EQ(shown, listed);
    // A plug-in that only discards samples or makes silent ones records nothing, so it must not be
    // shown.
    EXPECT_FALSE(
        shown.contains(QStringLiteral("Discard all samples (playback) or generate zero samples (capture)")));
}

TEST_F(MeasureFormTest, AResultShowsInThePlotsTheTextAndTheCursor)
{
    // The export buttons stay disabled until there is a result.
    for (QPushButton* b :
         {form_->ExportCsvButton, form_->ExportJsonButton, form_->ExportPngButton, form_->ExportSvgButton})
        EXPECT_FALSE(b->isEnabled());
    // Empty plots paint too.
    EXPECT_FALSE(form_->ResponsePlot->grab().isNull());
    for (const size_t channels : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(channels);
        const Analysis a = Made(channels);
        // The result is shown once in mono and once in stereo in the same form, so the second
        // replaces the first.
        form_->ShowResult(a, {});
        for (QWidget* plot :
             {static_cast<QWidget*>(form_->ResponsePlot), static_cast<QWidget*>(form_->ImpulsePlot),
              static_cast<QWidget*>(form_->HarmonicsPlot)})
            EXPECT_FALSE(plot->grab().isNull());
        // The text box holds exactly the summary that measure::SummaryText makes for the same
        // result.
        EXPECT_EQ(form_->ResultsText->toPlainText().toStdString(), measure::SummaryText(a, {}));
        EXPECT_TRUE(form_->ExportSvgButton->isEnabled());

        TResponsePlot* plot = form_->ResponsePlot;
        // The point lies at the pixel nearest 1 kHz, halfway down the plot.
        const QPointF at(std::round(plot->XOf(1000.0)), plot->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
        const QString readout = form_->CursorLabel->text();
        // The readout must equal what CursorText makes for the frequency under that pixel.
        EXPECT_EQ(readout.toStdString(), measure::CursorText(a, plot->HzAt(at.x())));
        // The pixel nearest 1 kHz reads the response there, about -17 dB.
        const double hz = readout.section(' ', 0, 0).toDouble();
        EXPECT_NEAR(hz, 1000.0, 20.0) << readout.toStdString();
        bool ok = false;
        // Where the level sits in the readout depends on the channel count. In both cases it is
        // compared with the first channel's curve, which has no 6 dB offset.
        const double level = readout.section(' ', channels == 1 ? 2 : 4, channels == 1 ? 2 : 4).toDouble(&ok);
        EXPECT_TRUE(ok) << readout.toStdString();
        // Rounding to a whole pixel moves the frequency slightly off 1 kHz. The level is therefore
        // checked against the curve at the frequency actually read, and then loosely against -17
        // dB.
        EXPECT_NEAR(level, -10.0 * std::log10(hz / 20.0), 0.01);
        EXPECT_NEAR(level, -17.0, 0.1);
        // Leaving the plot clears the readout.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(plot, &leave);
        EXPECT_TRUE(form_->CursorLabel->text().isEmpty());
    }
    EXPECT_TRUE(dialogs_->Log.empty());
}

TEST_F(MeasureFormTest, ExportsTheResultAsCsvJsonPngAndSvg)
{
    const Analysis a = Made(2);
    form_->ShowResult(a, {});

    // The name is typed without an extension, and the dialog's default extension, csv, is added to
    // the file written.
    QFile csv(Export(form_->ExportCsvButton, "response"));
    EXPECT_TRUE(csv.fileName().endsWith("response"));
    QFile csvFile(csv.fileName() + ".csv");
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csvFile.readAll().trimmed().split('\n');
    // There is one header row plus one row per response point, so 1 + 201 = 202.
    ASSERT_EQ(rows.size(), 202);
    // The columns are the frequency, then the level and phase of each channel.
    EXPECT_EQ(rows[0], "frequency_hz,db_1,degrees_1,db_2,degrees_2");
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> fields = rows[i].split(',');
        ASSERT_EQ(fields.size(), 5) << i;
        for (const QByteArray& f : fields) {
            bool ok = false;
            f.toDouble(&ok);
            EXPECT_TRUE(ok) << f.toStdString();
        }
    }
    // The last row is the top of the sweep, 20 * 1000 = 20000 Hz.
    EXPECT_NEAR(rows[201].split(',')[0].toDouble(), 20000.0, 1e-6);

    QFile json(Export(form_->ExportJsonButton, "result.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.readAll(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(doc.object().value("rate").toInt(), 48000);
    EXPECT_EQ(doc.object().value("channels").toArray().size(), 2);
    // A balance is written for a stereo result.
    EXPECT_TRUE(doc.object().contains("balance_db"));

    const QImage png(Export(form_->ExportPngButton, "plots.png"));
    ASSERT_FALSE(png.isNull());
    // The PNG has a fixed size that does not depend on the window's size.
    EXPECT_EQ(png.size(), QSize(1200, 800));
    // Both channels' colours are in it.
    bool first = false, second = false;
    // Sampling every second pixel in both directions is enough to find each channel's line.
    for (int y = 0; y < png.height(); y += 2)
        for (int x = 0; x < png.width(); x += 2) {
            first = first || png.pixelColor(x, y) == ChannelColour(0);
            second = second || png.pixelColor(x, y) == ChannelColour(1);
        }
    EXPECT_TRUE(first && second);

    QFile svg(Export(form_->ExportSvgButton, "plots.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    EXPECT_TRUE(drawing.contains("<svg"));
    EXPECT_TRUE(drawing.contains("</svg>"));

    // There were four dialogs, one per format, and each asked before replacing a file. Each
    // carried its format's default extension.
    ASSERT_EQ(dialogs_->Requests.size(), 4u);
    for (const FileDialogRequest& r : dialogs_->Requests)
        EXPECT_TRUE(r.AskBeforeReplacing);
    EXPECT_EQ(dialogs_->Requests[0].DefaultExtension, "csv");
    EXPECT_EQ(dialogs_->Requests[3].DefaultExtension, "svg");
    for (const auto& shown : dialogs_->Log)
        EXPECT_EQ(shown.Kind, "save");

    // Cancelling the dialog writes nothing.
    dialogs_->Files.push_back(std::nullopt);
    // A queued nullopt answers the next dialog as cancelled. The last entry is then the dialog's
    // own, with no error after it.
    form_->ExportJsonButton->click();
    EXPECT_EQ(dialogs_->Log.back().Kind, "save");
}

TEST_F(MeasureFormTest, AFileThatCannotBeWrittenIsReported)
{
    form_->ShowResult(Made(1), {});
    const QString name = files_.filePath("missing/result.json");
    dialogs_->Files.push_back(name);
    form_->ExportJsonButton->click();
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Kind, "error");
    // The message comes from AboutFile and holds the system's reason and the file name.
    EXPECT_EQ(dialogs_->Log.back().Text, AboutFile("No such file or directory", name));
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(MeasureFormTest, SettingsAreRememberedForTheNextWindow)
{
    // These are the start values, before anything was changed.
    EXPECT_EQ(form_->FromEdit->text(), "20");
    EXPECT_EQ(form_->ToEdit->text(), "20000");
    EXPECT_EQ(form_->RateList->currentText(), "48000");
    test::TypeInto(form_->FromEdit, "100");
    test::TypeInto(form_->ToEdit, "10000");
    test::TypeInto(form_->LengthEdit, "2.5");
    test::TypeInto(form_->LevelEdit, "-20");
    test::Choose(form_->RateList, form_->RateList->findText("96000"));
    test::Choose(form_->ChannelsList, 1);
    test::Choose(form_->SmoothingList, form_->SmoothingList->findText("1/3 octave"));
    form_->AWeightingBox->setChecked(true);
    test::Choose(form_->OutputDevice, 2);
    test::Choose(form_->InputDevice, 1);
    form_->SweepsBox->setValue(3);
    test::TypeInto(form_->ReferenceEdit, "2500.5");
    // Closing the form stores its settings for the next one.
    form_->close();

    // Under a decimal comma the numbers read the same.
    Open(',');
    // The numbers are stored apart from the separator. 2.5 therefore shows as 2,5 and still reads
    // as 2.5 in the chosen settings.
    EXPECT_EQ(form_->FromEdit->text(), "100");
    EXPECT_EQ(form_->ToEdit->text(), "10000");
    EXPECT_EQ(form_->LengthEdit->text(), "2,5");
    EXPECT_EQ(form_->LevelEdit->text(), "-20");
    EXPECT_EQ(form_->RateList->currentText(), "96000");
    EXPECT_EQ(form_->ChannelsList->currentText(), "Stereo");
    EXPECT_EQ(form_->SmoothingList->currentText(), "1/3 octave");
    EXPECT_TRUE(form_->AWeightingBox->isChecked());
    EXPECT_EQ(form_->OutputDevice->currentText(), "Second card");
    EXPECT_EQ(form_->InputDevice->currentText(), "Line in");
    EXPECT_EQ(form_->SweepsBox->value(), 3);
    EXPECT_EQ(form_->ReferenceEdit->text(), "2500,5");
    EXPECT_EQ(form_->ChosenOptions().ReferenceHz, 2500.5);
    const auto s = form_->ChosenSettings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Length, 2.5);
    // Channels list index 1 is Stereo, which is two channels.
    EXPECT_EQ(s->Channels, 2);
    // The smoothing chosen as 1/3 octave reads back as 3.
    EXPECT_EQ(form_->ChosenOptions().Smoothing, 3);

    // A device that is gone leaves Default chosen.
    form_->close();
    // Output device index 2, chosen before, no longer exists.
    fake_.Devices = {"First card"};
    Open();
    EXPECT_EQ(form_->OutputDevice->currentIndex(), 0);
    EXPECT_TRUE(dialogs_->Log.empty());
}

// The report plays the suite at its own levels and analyses it one way: the
// sweep's fields, which would change nothing, are disabled while it is
// chosen.
TEST_F(MeasureFormTest, TheSweepsFieldsAreDisabledWhileTheReportIsChosen)
{
    const QWidget* const sweepOnly[] = {form_->FromEdit,  form_->ToEdit,        form_->LengthEdit,
                                        form_->LevelEdit, form_->SmoothingList, form_->AWeightingBox,
                                        form_->SweepsBox, form_->ReferenceEdit};
    // The report is chosen first and the sweep after it, so the fields must be disabled and then
    // enabled again.
    for (const int chosen : {1, 0}) {
        test::Choose(form_->MeasureList, chosen);
        for (const QWidget* w : sweepOnly)
            EXPECT_EQ(w->isEnabled(), chosen == 0) << chosen << " " << w->metaObject()->className();
        // Rate and channels apply to both kinds of measurement, so they stay enabled.
        EXPECT_TRUE(form_->RateList->isEnabled());
        EXPECT_TRUE(form_->ChannelsList->isEnabled());
    }
}

TEST_F(MeasureFormTest, StartRefusesWrongSettingsAndAPlayingGenerator)
{
    // Each case makes one field wrong and gives the message that Start must show for it.
    const struct {
        QLineEdit* Edit;
        const char* Text;
        const char* Message;
    } cases[] = {
        {form_->FromEdit, "abc", "'abc' is not a valid floating point value"},
        {form_->ToEdit, "30000", "The sweep must end below half the rate (24000 Hz)."},
        {form_->LevelEdit, "3", "The level must lie between -60 and 0 dBFS."},
    };
    for (const auto& c : cases) {
        const QString before = c.Edit->text();
        test::TypeInto(c.Edit, c.Text);
        form_->StartButton->click();
        ASSERT_FALSE(dialogs_->Log.empty());
        EXPECT_EQ(dialogs_->Log.back().Kind, "error");
        EXPECT_EQ(dialogs_->Log.back().Text, c.Message);
        // The field's old text is typed back, so the next case has only its own error.
        test::TypeInto(c.Edit, before);
    }
    dialogs_->Log.clear();
    // Starting while the generator plays is refused with an information message, not an error.
    Start();
    form_->StartButton->click();
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "information");
    EXPECT_EQ(dialogs_->Log[0].Text, "The generator is playing. Stop it to measure.");
}

// Measurements through the fake devices wired into a loop that scales what
// the output plays by Gain.
class MeasureRunTest : public MeasureFormTest {
protected:
    // Starts a short mono measurement and drives both devices until it ends;
    // Hook runs before every step until it returns true.
    void Measure()
    {
        // A length of 0.5 s keeps each run short.
        test::TypeInto(form_->LengthEdit, "0.5");
        form_->StartButton->click();
        ASSERT_TRUE(form_->Measuring());
        QDeadlineTimer deadline(60000);
        // Drives the loop until the form reports that the measurement has ended, for at most 60
        // seconds.
        while (form_->Measuring() && !deadline.hasExpired()) {
            if (Hook && Hook())
                Hook = nullptr;
            // Step returns false when nothing moved. The 1 ms sleep then keeps the loop from
            // spinning.
            if (!loop_.Step())
                QThread::msleep(1);
            // Lets the form handle whatever the devices delivered.
            QApplication::processEvents();
        }
        ASSERT_FALSE(form_->Measuring());
    }

    // Gain is read on every block that the loop passes on, so a hook may change it during a
    // measurement.
    double Gain = 0.5;
    std::function<bool()> Hook;

private:
    // The loop is built by a lambda so it can be set up before first use. It runs mono at 48000
    // Hz, with Clocks off and Delay set to 300.
    test::FakeLoop loop_ = [this] {
        test::FakeLoop loop(fake_, fakeIn_, 48000, 1, [this](std::vector<double> x) {
            for (double& v : x)
                v *= Gain;
            return x;
        });
        loop.Clocks = false;
        loop.Delay = 300;
        return loop;
    }();
};

TEST_F(MeasureRunTest, AMeasurementShowsItsResult)
{
    std::vector<QString> stages;
    // Records each stage label once, when it changes, and checks the buttons on every step.
    // Returning false keeps the hook in place for the whole run.
    Hook = [&] {
        if (stages.empty() || stages.back() != form_->StageLabel->text())
            stages.push_back(form_->StageLabel->text());
        EXPECT_FALSE(form_->StartButton->isEnabled());
        EXPECT_TRUE(form_->CancelButton->isEnabled());
        return false;
    };
    Measure();
    ASSERT_TRUE(form_->Result()) << (dialogs_->Log.empty() ? "" : dialogs_->Log.back().Text.toStdString());
    const measure::ChannelResult& r = form_->Result()->Channels.at(0);
    // A gain of 0.5 is 20 * log10(0.5), about -6.02 dB.
    EXPECT_NEAR(r.GainDb, -6.02, 0.1);
    EXPECT_EQ(form_->StageLabel->text(), "Done");
    EXPECT_EQ(form_->ProgressBar->value(), 100);
    EXPECT_TRUE(std::find(stages.begin(), stages.end(), "Measuring") != stages.end());
    EXPECT_TRUE(form_->ResultsText->toPlainText().contains("gain         -6.0"));
    EXPECT_TRUE(form_->StartButton->isEnabled());
    EXPECT_FALSE(form_->CancelButton->isEnabled());
    EXPECT_TRUE(form_->ExportCsvButton->isEnabled());
    EXPECT_TRUE(dialogs_->Log.empty());
    // The chosen devices: Default is -1.
    EXPECT_EQ(fake_.LastDeviceId(), -1);
    EXPECT_EQ(fakeIn_.LastDeviceId(), -1);
}

TEST_F(MeasureRunTest, DevicesAnotherMeasurementHoldsAreRefusedUntilItEnds)
{
    // A runtime folder of the test's own, read by the claim below and by the form alike.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    {
        // Holds the claim until the block ends. The refusal's message then names the holder by the
        // description given here.
        measure::DeviceClaim other;
        ASSERT_FALSE(other.Claim({{"input", ""}}, "the measurement of another program"));
        test::TypeInto(form_->LengthEdit, "0.5");
        form_->StartButton->click();
        // The start is refused before anything plays, with an error naming the holder.
        EXPECT_FALSE(form_->Measuring());
        ASSERT_EQ(dialogs_->Log.size(), 1u);
        EXPECT_EQ(dialogs_->Log[0].Kind, "error");
        EXPECT_EQ(
            dialogs_->Log[0].Text,
            "The default input is in use by the measurement of another program; measure once it has ended.");
    }
    dialogs_->Log.clear();
    // With the claim gone, the same measurement runs.
    Measure();
    EXPECT_TRUE(form_->Result()) << (dialogs_->Log.empty() ? "" : dialogs_->Log.back().Text.toStdString());
    qputenv("XDG_RUNTIME_DIR", saved);
}

// What is no device (one of ALSA's plug-ins) is left out of the list, read
// anew as it opens; the device picked after it is the one measured.
TEST_F(MeasureRunTest, TheInputListLeavesOutWhatIsNoDeviceAndMeasuresTheOnePicked)
{
    // Device 0 is unlisted: it is still one of the input's devices, but it must not be shown.
    fakeIn_.Devices = {"Discard all samples", "Line in", "Monitor of First card"};
    fakeIn_.Unlisted = {0};
    // Opening the popup reads the device list anew.
    form_->InputDevice->showPopup();
    form_->InputDevice->hidePopup();
    QStringList shown;
    for (int i = 0; i < form_->InputDevice->count(); ++i)
        shown << form_->InputDevice->itemText(i);
    EXPECT_EQ(shown, (QStringList{"Default", "Line in", "Monitor of First card"}));
    // List index 1 is Line in, which is device 1 of the input, because device 0 is left out.
    test::Choose(form_->InputDevice, 1);
    Measure();
    EXPECT_TRUE(form_->Result()) << (dialogs_->Log.empty() ? "" : dialogs_->Log.back().Text.toStdString());
    EXPECT_EQ(fakeIn_.LastDeviceId(), 1);
}

TEST_F(MeasureRunTest, AFailedOrCancelledMeasurementKeepsTheLastResult)
{
    // This result is already shown, and neither the failure nor the cancel below may replace it.
    const Analysis last = Made(2);
    form_->ShowResult(last, {});
    const QString summary = form_->ResultsText->toPlainText();

    // Nothing comes back: the level check says so.
    Gain = 0.0;
    // List index 2 is the input's device 1, after Default and Line in.
    test::Choose(form_->InputDevice, 2);
    Measure();
    ASSERT_EQ(dialogs_->Log.size(), 1u);
    EXPECT_EQ(dialogs_->Log[0].Kind, "error");
    EXPECT_TRUE(dialogs_->Log[0].Text.contains("hears nothing of the level check"))
        << dialogs_->Log[0].Text.toStdString();
    // The failure still happened on the chosen device.
    EXPECT_EQ(fakeIn_.LastDeviceId(), 1);
    EXPECT_EQ(form_->StageLabel->text(), "Failed");
    ASSERT_TRUE(form_->Result());
    EXPECT_EQ(form_->Result()->Channels.size(), 2u);
    EXPECT_EQ(form_->ResultsText->toPlainText(), summary);

    // Cancel while the level check plays: nothing is shown.
    dialogs_->Log.clear();
    Gain = 0.5;
    // Waits until the output is open, that is, until the level check plays. It then clicks Cancel
    // once and removes itself by returning true.
    Hook = [&] {
        if (!fake_.IsOpen())
            return false;
        form_->CancelButton->click();
        return true;
    };
    Measure();
    EXPECT_TRUE(dialogs_->Log.empty());
    EXPECT_EQ(form_->StageLabel->text(), "Cancelled");
    EXPECT_EQ(form_->Result()->Channels.size(), 2u);
    // Cancelling closes both devices.
    EXPECT_FALSE(fake_.IsOpen());
    EXPECT_FALSE(fakeIn_.IsOpen());
    EXPECT_TRUE(form_->StartButton->isEnabled());
}

TEST_F(MeasureRunTest, SweepsAreAveragedAndReadAtTheChosenReference)
{
    // Two sweeps are made, and the results are read at a 500 Hz reference.
    form_->SweepsBox->setValue(2);
    test::TypeInto(form_->ReferenceEdit, "500");
    // The second sweep comes back 2 dB quieter than the first.
    std::vector<QString> stages;
    Hook = [&] {
        if (stages.empty() || stages.back() != form_->StageLabel->text())
            stages.push_back(form_->StageLabel->text());
        if (form_->StageLabel->text().startsWith("Sweep 2 of 2"))
            Gain = 0.5 * std::pow(10.0, -2.0 / 20);
        return false;
    };
    Measure();
    ASSERT_TRUE(form_->Result()) << (dialogs_->Log.empty() ? "" : dialogs_->Log.back().Text.toStdString());
    const Analysis& a = *form_->Result();
    EXPECT_EQ(a.Sweeps, 2);
    EXPECT_EQ(a.ReferenceHz, 500.0);
    ASSERT_FALSE(a.Channels.at(0).Spread.empty());
    // At the middle point, the spread between the two sweeps equals their 2 dB difference.
    const measure::SpreadPoint& p = a.Channels[0].Spread[a.Channels[0].Spread.size() / 2];
    EXPECT_NEAR(p.HighDb - p.LowDb, 2.0, 0.1);
    EXPECT_TRUE(std::find(stages.begin(), stages.end(), "Sweep 1 of 2: Measuring") != stages.end());
    EXPECT_TRUE(std::find(stages.begin(), stages.end(), "Sweep 2 of 2: Measuring") != stages.end());
    EXPECT_TRUE(form_->ResultsText->toPlainText().contains("sweeps       2, levels within 2.0"));

    // The saved measurement holds how it was made.
    const QString saved = Export(form_->SaveMeasurementButton, "kept");
    // The typed name had no extension, so .json was added on save.
    const measure::SavedRead read = measure::ReadSaved((saved + ".json").toStdString());
    ASSERT_TRUE(read.Measurement) << read.Error;
    EXPECT_EQ(read.Measurement->OutputDevice, "");
    EXPECT_EQ(read.Measurement->Settings.Length, 0.5);
    EXPECT_EQ(read.Measurement->Options.ReferenceHz, 500.0);
    EXPECT_EQ(read.Measurement->Result.Sweeps, 2);
    EXPECT_EQ(read.Measurement->Program, ORV_VERSION_TEXT);

    // A reference outside the sweep is refused before anything plays.
    test::TypeInto(form_->ReferenceEdit, "30000");
    form_->StartButton->click();
    EXPECT_FALSE(form_->Measuring());
    ASSERT_FALSE(dialogs_->Log.empty());
    EXPECT_EQ(dialogs_->Log.back().Text,
              "The reference frequency must lie within the sweep, 20 Hz to 20000 Hz.");
    // Empty is 1 kHz, or the middle of a sweep without it, and is kept so.
    test::TypeInto(form_->ReferenceEdit, "");
    EXPECT_EQ(form_->ChosenOptions().ReferenceHz, std::nullopt);
    form_->close();
    // After reopening, the empty reference and the two sweeps are still set.
    Open();
    EXPECT_EQ(form_->ReferenceEdit->text(), "");
    EXPECT_EQ(form_->SweepsBox->value(), 2);
}

TEST_F(MeasureFormTest, SavedMeasurementsAreOverlaidAndOneServesAsTheReference)
{
    // What was measured before, saved; then the same 3 dB louder.
    const Analysis before = Made(1);
    // This result is shown and saved as before, then replaced by the same result 3 dB louder.
    form_->ShowResult(before, {});
    const QString saved = Export(form_->SaveMeasurementButton, "before");
    Analysis after = Made(1);
    for (measure::ResponsePoint& p : after.Channels[0].Response)
        p.Db += 3.0;
    form_->ShowResult(after, {});
    // The current result and the saved file are both added to the compared list. The file's entry,
    // in row 1, is named after the file.
    form_->AddCurrentButton->click();
    dialogs_->Files.push_back(saved + ".json");
    form_->OpenMeasurementButton->click();
    ASSERT_EQ(form_->ComparedMeasurements().size(), 2u);
    EXPECT_EQ(form_->ComparedList->count(), 2);
    EXPECT_EQ(form_->ComparedList->item(1)->text(), "before");
    // Each compared measurement gets a colour of its own, distinct from both channel colours.
    EXPECT_NE(form_->ComparedMeasurements()[0].Colour, form_->ComparedMeasurements()[1].Colour);
    for (const auto& c : form_->ComparedMeasurements()) {
        EXPECT_NE(c.Colour, ChannelColour(0));
        EXPECT_NE(c.Colour, ChannelColour(1));
    }
    // Both are drawn over the current one.
    EXPECT_EQ(form_->ResponsePlot->Input().Overlays.size(), 2u);
    EXPECT_EQ(form_->PhasePlot->Input().Overlays.size(), 2u);

    // Against the one before, only the 3 dB remain.
    form_->ComparedList->setCurrentRow(1);
    form_->ReferenceButton->click();
    ASSERT_EQ(form_->ReferenceIndex(), std::optional<size_t>(1));
    const TPlotInput& relative = form_->ResponsePlot->Input();
    EXPECT_EQ(relative.Reference, "before");
    // The reference itself is not drawn as an overlay, which leaves one overlay.
    ASSERT_EQ(relative.Overlays.size(), 1u);
    ASSERT_NE(relative.Current, nullptr);
    // The current result and the other compared entry are both the 3 dB louder result, so every
    // point reads 3 dB relative to the reference.
    for (const measure::ResponsePoint& p : relative.Current->Channels[0].Response)
        EXPECT_NEAR(p.Db, 3.0, 1e-9);
    for (const measure::ResponsePoint& p : relative.Overlays[0].Result->Channels[0].Response)
        EXPECT_NEAR(p.Db, 3.0, 1e-9);
    // The exported drawing says so beside its devices and settings.
    QFile svg(Export(form_->ExportSvgButton, "compared.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray drawing = svg.readAll();
    for (const char* text :
         {"Responses relative to before", "Compared with Measured", "Output the default, input the default",
          "Sweep 20 Hz to 20000 Hz, 5 s, -12 dBFS, 48000 Hz, 1 channel", "Latency 0.00 samples",
          "below noise"})
        EXPECT_TRUE(drawing.contains(text)) << text;

    // Without its reference nothing is relative any more.
    form_->RemoveMeasurementButton->click();
    EXPECT_EQ(form_->ReferenceIndex(), std::nullopt);
    EXPECT_FALSE(form_->ReferenceButton->isChecked());
    EXPECT_TRUE(form_->ResponsePlot->Input().Reference.isEmpty());
    ASSERT_EQ(form_->ResponsePlot->Input().Overlays.size(), 1u);
    for (const auto& shown : dialogs_->Log)
        EXPECT_NE(shown.Kind, "error") << shown.Text.toStdString();

    // A file that holds no measurement is refused with the reason.
    QFile bad(files_.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Valid JSON, but with a format that the program does not write.
    bad.write("{\"format\": \"something else\"}");
    bad.close();
    dialogs_->Files.push_back(bad.fileName());
    form_->OpenMeasurementButton->click();
    // The refused file adds nothing to the compared list.
    EXPECT_EQ(form_->ComparedMeasurements().size(), 1u);
    ASSERT_EQ(dialogs_->Log.back().Kind, "error");
    EXPECT_TRUE(dialogs_->Log.back().Text.startsWith(
        "This file holds no measurement: it is no measurement saved by Orvana."))
        << dialogs_->Log.back().Text.toStdString();
}

TEST_F(MeasureFormTest, TheImpulseResponseExportsAsAWaveFileAndThePlotsOfPhaseAndDistortionPaint)
{
    Analysis a = Made(2);
    measure::DistortionPoint p;
    p.Hz = 100.0;
    p.HarmonicsDb = {-40.0, std::nullopt, std::nullopt, std::nullopt};
    p.BoundsDb = {std::nullopt, -90.0, std::nullopt, std::nullopt};
    p.ThdPercent = 1.0;
    // Two distortion points, at 100 and 200 Hz, give the distortion plot a line to draw.
    a.Channels[0].Distortion = {p, p};
    a.Channels[0].Distortion[1].Hz = 200.0;
    form_->ShowResult(a, {});
    // The name is typed without an extension, and .wav is added on save.
    const QString wave = Export(form_->ExportWaveButton, "impulse");
    const measure::AudioRead read = measure::ReadAudioFile((wave + ".wav").toStdString());
    ASSERT_TRUE(read.Data) << read.Error;
    EXPECT_EQ(read.Data->Channels, 2);
    // The impulse's 1057 frames hold both channels interleaved. Sample 96 * 2 is channel 1, and
    // the sample after it is channel 2.
    EXPECT_EQ(read.Data->Frames(), 1057);
    EXPECT_EQ(read.Data->Samples[96 * 2], 0.8f);
    EXPECT_EQ(read.Data->Samples[96 * 2 + 1], -0.4f);

    // Distortion, phase, unwrapped phase and group delay follow response,
    // impulse and harmonics.
    ASSERT_EQ(form_->PlotPages->count(), 7);
    // Checks the pages from index 3 on, the four that follow response, impulse and harmonics.
    for (int i = 3; i < form_->PlotPages->count(); ++i) {
        form_->PlotPages->setCurrentIndex(i);
        const QImage shot = form_->PlotPages->currentWidget()->grab().toImage();
        ASSERT_FALSE(shot.isNull()) << i;
        // Every page draws the first channel or the 2nd harmonic in its colour.
        bool drawn = false;
        // The scan stops at the first pixel in the first channel's colour.
        for (int y = 0; y < shot.height() && !drawn; ++y)
            for (int x = 0; x < shot.width() && !drawn; ++x)
                drawn = shot.pixelColor(x, y) == ChannelColour(0);
        EXPECT_TRUE(drawn) << form_->PlotPages->tabText(i).toStdString();
    }
    EXPECT_TRUE(dialogs_->Log.empty() || dialogs_->Log.back().Kind == "save");
}

// Values no measurement holds (a compared file's, or a fault's) paint in
// every plot and every arrangement: axes bound from what can be drawn, so
// no tick loop runs without end.
TEST(MeasurePlots, ValuesNoMeasurementHoldsStillPaint)
{
    Analysis wild = Made(2);
    for (measure::ChannelResult& r : wild.Channels) {
        // A few points: lines across the whole plot are slow to paint.
        r.Response.resize(6);
        for (size_t i = 0; i < r.Response.size(); ++i) {
            // The points alternate between huge positive and huge negative values, far beyond any
            // scale.
            r.Response[i].Db = i % 2 ? 1e18 : -1e18;
            r.Response[i].Degrees = i % 2 ? 1e300 : -1e300;
        }
        r.Spread.clear();
        for (const measure::ResponsePoint& p : r.Response)
            r.Spread.push_back({p.Hz, -1e300, 1e300});
        r.HarmonicsDb = {-1e18, 1e18, std::nullopt, std::nullopt};
        r.ImpulseStartMs = 1e300;
        measure::DistortionPoint p;
        p.HarmonicsDb = {-1e18, 1e18, std::nullopt, std::nullopt};
        p.ThdPercent = 1e300;
        p.Hz = 100.0;
        r.Distortion = {p, p};
        r.Distortion[1].Hz = 1e300;
    }
    // The largest double is the only impulse sample.
    wild.Channels[0].Impulse = {std::numeric_limits<double>::max()};
    const Analysis plain = Made(1);
    // The wild result is drawn three ways: as the current result, as an overlay over a plain one,
    // and as the reference.
    const TPlotInput inputs[] = {{&wild, {}, {}},
                                 {&plain, {TTrace{"wild", Qt::black, &wild}}, {}},
                                 {&plain, {TTrace{"wild", Qt::black, &wild}}, "wild"}};
    for (const TPlotInput& input : inputs) {
        // Every painter, and after them the whole arrangement, must return. Nothing is checked
        // beyond that they finish.
        for (const TPlot::Painter paint : {&PaintResponse, &PaintImpulse, &PaintHarmonics, &PaintDistortion,
                                           &PaintPhase, &PaintUnwrappedPhase, &PaintGroupDelay}) {
            QImage image(640, 400, QImage::Format_RGB32);
            QPainter painter(&image);
            paint(painter, QRectF(image.rect()), input);
        }
        QImage image(1000, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        PaintPlots(painter, QRectF(image.rect()), input, {"caption"});
    }
}

TEST_F(MeasureRunTest, TheFullReportShowsItsFiguresAndPlotsAndSavesItsPage)
{
    // MeasureList index 1 is the report.
    test::Choose(form_->MeasureList, 1);
    Measure();
    ASSERT_TRUE(form_->Report->Result())
        << (dialogs_->Log.empty() ? "" : dialogs_->Log.back().Text.toStdString());
    EXPECT_TRUE(dialogs_->Log.empty());
    EXPECT_EQ(form_->StageLabel->text(), "Done");
    EXPECT_TRUE(form_->StartButton->isEnabled());
    EXPECT_FALSE(form_->LevelEdit->isEnabled());
    // The loop halves the level: the level check of the path speaks.
    const measure::SuiteResult& r = *form_->Report->Result();
    ASSERT_EQ(r.Channels.size(), 1u);
    // The loop's 6.02 dB loss puts the fundamental at -7.02 dBFS, which is 6.02 dB below -1 dBFS.
    EXPECT_NEAR(r.Channels[0].Fundamental.LevelDbfs, -7.02, 0.01);
    EXPECT_TRUE(form_->Report->isVisible());
    EXPECT_FALSE(form_->ResponsePlot->isVisible());
    EXPECT_FALSE(form_->ResultsText->isVisible());
    const QString shown = form_->Report->FiguresText->toPlainText();
    for (const char* word : {"THD+N", "Dynamic range", "A level control lies in the path", "Level linearity"})
        EXPECT_TRUE(shown.contains(QLatin1String(word))) << word;
    // The graph's check speaks in every live report, whatever the server told.
    EXPECT_EQ(std::count_if(r.Path.begin(), r.Path.end(),
                            [](const measure::PathCheck& p) { return p.Field == "graph_format"; }),
              1);
    // Mono: no crosstalk plot.
    EXPECT_EQ(form_->Report->PlotCount(), 7);

    const QString saved = Export(form_->Report->SaveHtmlButton, "card.html");
    ASSERT_FALSE(saved.isEmpty());
    QFile page(saved);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // The page holds one SVG drawing per plot, seven for mono, and no script.
    EXPECT_EQ(html.count(QStringLiteral("<svg ")), 7);
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));

    // A graph that resamples the streams is named in the window's report.
    const measure::SuiteSettings suite{48000, 1};
    measure::Audio loop{48000, 1, measure::MakeSuite(suite)};
    measure::ServerGraph resampling;
    resampling.Output = measure::ServerFormat{"S32LE", 32, false, 44100, 1};
    QSignalSpy analysed(form_->Report, &TMeasureReport::Analysed);
    // The analysis runs in the background. The Analysed signal carries an error text, which is
    // empty on success.
    form_->Report->Analyse(suite, std::move(loop), {}, resampling);
    ASSERT_TRUE(analysed.wait(60000));
    EXPECT_TRUE(analysed.front().front().toString().isEmpty())
        << analysed.front().front().toString().toStdString();
    EXPECT_TRUE(form_->Report->FiguresText->toPlainText().contains(
        QStringLiteral("the output runs at 44100 Hz, the stream at 48000 Hz: the server resamples it")))
        << form_->Report->FiguresText->toPlainText().toStdString();

    // A sweep afterwards takes the report's place.
    test::Choose(form_->MeasureList, 0);
    Measure();
    ASSERT_TRUE(form_->Result());
    EXPECT_FALSE(form_->Report->isVisible());
    EXPECT_TRUE(form_->ResponsePlot->isVisible());
}

}  // namespace
}  // namespace orv
