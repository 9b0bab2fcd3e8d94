// The guided compatibility test: up to four short signals from the shipped
// test presets, each followed by yes/no questions; from the answers the
// user learns what the sound card cannot do, or the rate drops to 22050 Hz.
#include "generator/window/Generator.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>

#include "generator/window/SettingsForm.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

namespace orv {

namespace {

constexpr const char* kTestPresetFile = "Compatibility Test.orv";

// Items of the settings window's FsList.
constexpr int kItem22050 = 1;
constexpr int kItem44100 = 2;

constexpr const char* kIntro =
    "This test will check the performance and compatibility of your computer. Please set your "
    "loudspeaker volume to a low but audible level. Press OK to start or cancel to abort.";
constexpr const char* kPresetMissing =
    "Preset file not found. Please re-install application before trying again.";
constexpr const char* kFirstTest =
    "First test: A 5 second, 1kHz mono sine wave signal at 22050Hz sampling frequency. Please do "
    "not touch any of the controls during play.";
constexpr const char* kSecondTest =
    "Second test: A 5 second, 1kHz mono sine wave signal at 44.1 kHz sampling frequency. Check if "
    "your computer freezes or fails to respond during signal playback. Please try to move the "
    "Orvana window around on the desktop.";
constexpr const char* kThirdTest =
    "Third test: A 5 second STEREO wave at 44.1 kHz sampling rate. Check if your computer freezes "
    "or fails to respond during signal playback. Please do not touch any of the controls during "
    "play, but do try to move the Orvana window on the desktop.";
constexpr const char* kFourthTest =
    "Fourth and last test: A 5 second, 1kHz stereo MODULATED sine wave signal at 44.1 kHz sampling "
    "frequency. Check if your computer freezes or fails to respond during signal playback. Please "
    "try to move the Orvana window around on the desktop.";
constexpr const char* kHeard = "Did you hear any tone at all?";
constexpr const char* kFroze = "Did your computer stop to respond or freeze during playback?";
constexpr const char* kNotHeardOpening = "If you did not hear anything, your sound card (";
constexpr const char* kNotHeard22050 =
    ") cannot play 16 bit files at 22.05kHz. You could try other sampling rates.";
constexpr const char* kNotHeardMono44100 =
    ") cannot play 16 bit mono files at 44.1kHz, which is very unusual. You could try other "
    "sampling rates.";
constexpr const char* kNotHeardStereo44100 =
    ") cannot play 16 bit files at 44.1kHz, which is very unusual. You could try other sampling "
    "rates.";
constexpr const char* kTooSlowMono =
    "Your computer might be too slow for 44.1 kHz sampling frequency. The program will be set to "
    "22.05kHz samplingrate";
constexpr const char* kTooSlowStereo =
    "Your computer might be too slow for 44.1 kHz sampling frequency stereo signals. Please choose "
    "a lower samplingrate in \"Compatibility settings\" when playing stereo signals";
constexpr const char* kTooSlowModulated =
    "Your computer might be too slow for 44.1 kHz sampling frequency modulated stereo signals. "
    "Please choose a lower samplingrate in \"Compatibility settings\" when playing modulated "
    "stereo signals";
constexpr const char* kCongratulations =
    "Congratulations, your computer can handle the most complex signal generation at CD quality "
    "and is perfectly suitable for use with this program.";

}  // namespace

void TGenerator::CompatibilityTest1Click()
{
    RunCompatibilityTest(ProgramFile(QString::fromLatin1(kTestPresetFile)));
}

void TGenerator::RunCompatibilityTest(const QString& PresetFileName)
{
    // The window stays usable while a signal plays; a second test must not
    // start inside this one.
    CompatibilityTest1->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] { CompatibilityTest1->setEnabled(true); });
    Dialogs& dialogs = Dialogs::Get();
    const auto ask = [&](const char* text) { return dialogs.OkCancel(this, QString::fromUtf8(text)); };
    const auto yes = [&](const char* text) { return dialogs.YesNo(this, QString::fromUtf8(text)); };
    const auto show = [&](const char* text) { dialogs.Information(this, QString::fromUtf8(text)); };
    const auto notHeard = [&](const char* closing) {
        dialogs.Information(this, QString::fromUtf8(kNotHeardOpening) + WaveDevice->currentText() +
                                      QString::fromUtf8(closing));
    };

    if (!ask(kIntro))
        return;
    if (!QFileInfo(PresetFileName).isFile()) {
        show(kPresetMissing);
        return;
    }
    // A file that could not be read has been reported; a wrong header has
    // been reported too, and the test goes on with the memories as they are.
    if (!LoadPresetFile(PresetFileName))
        return;
    RecallMemory(1);
    ChooseTestRate(kItem22050);

    if (!ask(kFirstTest) || !PlayTestSignal())
        return;
    if (!yes(kHeard))
        notHeard(kNotHeard22050);

    ChooseTestRate(kItem44100);
    if (!ask(kSecondTest) || !PlayTestSignal())
        return;
    if (!yes(kHeard)) {
        notHeard(kNotHeardMono44100);
    } else if (yes(kFroze)) {
        show(kTooSlowMono);
        ChooseTestRate(kItem22050);
        return;
    }

    RecallMemory(2);
    if (!ask(kThirdTest) || !PlayTestSignal())
        return;
    if (!yes(kHeard)) {
        notHeard(kNotHeardStereo44100);
    } else if (yes(kFroze)) {
        show(kTooSlowStereo);
        ChooseTestRate(kItem22050);
        return;
    }

    RecallMemory(3);
    if (!ask(kFourthTest) || !PlayTestSignal())
        return;
    if (yes(kFroze)) {
        show(kTooSlowModulated);
        ChooseTestRate(kItem22050);
    } else {
        show(kCongratulations);
    }
}

void TGenerator::ChooseTestRate(int Item)
{
    if (!SettingsForm)
        return;
    SettingsForm->FsList->setCurrentIndex(Item);
    SettingsForm->FsListChange();
}

bool TGenerator::PlayTestSignal()
{
    StartGenerator();
    // Sleeps until the next event rather than spinning: the output's
    // notifications, the user's OFF and other generators' messages all come
    // as events, and any of them may end the signal.
    while (AudioOut1->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Closing the window during the signal ends the test with it.
    return isVisible();
}

}  // namespace orv
