// Every window of orv and orvpen opens whole on small screens and at scale 2,
// and shows every text whole at its minimum size. Each screen is a run of
// this program of its own on an offscreen screen of that size and scale.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "generator/audioin/FakeWaveIn.h"
#include "generator/audioout/FakeWaveOut.h"
#include "generator/measurewindow/MeasureForm.h"
#include "generator/window/StartUp.h"
#include "platform/Dialogs.h"
#include "tests/ClippedText.h"

namespace orv {
namespace {

struct SmallScreen {
    const char* name;
    int width;
    int height;
    int scale;
    // The Measure window needs 1024x768 or scale 2 on 1920x1080.
    bool measure;
};

constexpr SmallScreen kScreens[] = {
    {"800x600", 800, 600, 1, false},
    {"1024x768", 1024, 768, 1, true},
    {"1280x720", 1280, 720, 1, true},
    {"1920x1080 at scale 2", 1920, 1080, 2, true},
};

// What a desktop takes around a window, in the screen's pixels: a panel,
// the title bar and the frame (GNOME's take some 70 in height). A program
// scaled by QT_SCALE_FACTOR on an unscaled desktop has half as many of its
// own pixels taken at scale 2.
constexpr int kDesktopWidth = 12;
constexpr int kDesktopHeight = 72;

// The size the window cannot be made smaller than: its own minimum and, with
// a layout, the layout's.
QSize MinimumSize(QWidget* window)
{
    QSize minimum = window->minimumSize();
    if (QLayout* layout = window->layout())
        minimum = minimum.expandedTo(layout->totalMinimumSize());
    return minimum;
}

std::string Text(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// What keeps the window, as its program opens it, from showing whole on
// this screen, each as a sentence.
std::vector<std::string> Unfit(const std::string& name, QWidget* window)
{
    QApplication::processEvents();
    std::vector<std::string> faults;
    const QRect screen = window->screen()->availableGeometry();
    const qreal scale = window->screen()->devicePixelRatio();
    const QSize room(screen.width() - qRound(kDesktopWidth / scale),
                     screen.height() - qRound(kDesktopHeight / scale));
    const QSize minimum = MinimumSize(window);
    if (minimum.width() > room.width() || minimum.height() > room.height())
        faults.push_back(name + " needs at least " + Text(minimum) + ", the screen has room for " +
                         Text(room));
    if (window->width() > room.width() || window->height() > room.height())
        faults.push_back(name + " opens at " + Text(window->size()) + ", the screen has room for " +
                         Text(room));
    if (!screen.contains(window->frameGeometry()))
        faults.push_back(name + " opens partly off the screen");
    window->resize(minimum);
    QApplication::processEvents();
    for (const std::string& clipped : test::ClippedTexts(window))
        faults.push_back(name + " at its minimum size cuts " + clipped);
    return faults;
}

void ExpectFits(const std::string& name, QWidget* window)
{
    for (const std::string& fault : Unfit(name, window))
        ADD_FAILURE() << fault;
}

// Run with ORV_FIT_SCREEN by WindowFit.OnSmallScreens: on any other screen it
// has nothing to check.
TEST(WindowsOnThisScreen, OpenWhole)
{
    const QByteArray screenName = qgetenv("ORV_FIT_SCREEN");
    if (screenName.isEmpty())
        GTEST_SKIP() << "only run on a small screen by WindowFit.OnSmallScreens";
    QTemporaryDir config;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    Dialogs::Install(std::make_unique<ScriptedDialogs>());
    {
        FakeWaveOut output;
        FakeWaveIn input;
        GeneratorWindows windows(output, '.');
        TGenerator& generator = windows.Generator;
        generator.WaveIn = &input;
        generator.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&generator));
        ExpectFits("the generator", &generator);
        generator.FreqSlider1Click();
        ExpectFits("the frequency slider", &windows.FreqPopup);
        windows.FreqPopup.hide();
        windows.ScriptPopup.show();
        ExpectFits("the script window", &windows.ScriptPopup);
        windows.ScriptPopup.hide();
        windows.WaitForm.show();
        ExpectFits("the export window", &windows.WaitForm);
        windows.WaitForm.hide();
        generator.About2Click();
        ExpectFits("the About window", &windows.AboutBox);
        windows.AboutBox.OKButton->click();
        generator.Compatibilitysettings1Click();
        ExpectFits("the settings window", &windows.Settings);
        windows.Settings.hide();
        generator.setEnabled(true);
        generator.Help1Click();
        QWidget* help = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("HelpWindow"))
                help = w;
        ASSERT_NE(help, nullptr);
        ExpectFits("the help window", help);
        help->close();
        if (qgetenv("ORV_FIT_MEASURE") == "1") {
            generator.Measure1Click();
            ExpectFits("the Measure window", generator.MeasureForm);
            generator.MeasureForm->close();
        }
    }
    {
        TMainForm editor;
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ExpectFits("the script editor", &editor);
        editor.About2Click();
        QApplication::processEvents();
        QWidget* about = QApplication::activeModalWidget();
        ASSERT_NE(about, nullptr);
        ExpectFits("the editor's About window", about);
        about->close();
    }
    Dialogs::Install(nullptr);
}

TEST(WindowFit, OnSmallScreens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const SmallScreen& screen : kScreens) {
        const QString config =
            dir.filePath(QStringLiteral("%1x%2.json").arg(screen.width).arg(screen.height));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                .arg(screen.width)
                .arg(screen.height)
                .toUtf8());
        file.close();
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
        environment.insert(QStringLiteral("ORV_FIT_SCREEN"), QString::fromLatin1(screen.name));
        environment.insert(QStringLiteral("ORV_FIT_MEASURE"),
                           screen.measure ? QStringLiteral("1") : QStringLiteral("0"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=WindowsOnThisScreen.*")});
        ASSERT_TRUE(run.waitForFinished(120000)) << screen.name;
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << screen.name << "\n" << output.toStdString();
        EXPECT_EQ(run.exitCode(), 0) << screen.name << "\n" << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("[  SKIPPED ]"))) << screen.name;
    }
}

}  // namespace
}  // namespace orv
