// The generator window's control messages, the synchronised ON, OFF and
// Pause, and the start of a further generator process.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <thread>

#include "common/NumberText.h"

namespace orv {

namespace {

// How long a held start waits for the graph to pull it, and for the
// sender's switch time before it plays by itself.
constexpr int kLinkWaitMs = 1000;
constexpr int kHeldStartMs = 2000;

bool HasItem(const QComboBox* list, int64_t item)
{
    return item >= 0 && item < list->count();
}

std::string NoItem(const char* what, int32_t item, const QComboBox* list)
{
    return "no " + std::string(what) + " " + IntToText(item) + " (0 to " + IntToText(list->count() - 1) + ")";
}

// "org.kelvane.Orvana.Generator4711: ..." as the window shows it.
QString ShortName(const QString& line)
{
    const QString prefix = QString::fromLatin1(kNamePrefix);
    return line.startsWith(prefix) ? QStringLiteral("Generator") + line.mid(prefix.size()) : line;
}

}  // namespace

void TGenerator::SyncBroadcast()
{
    // Over the bus the command reaches this window the same way as every
    // other generator; without a bus it still reaches this one.
    if (SendToAllGenerators) {
        if (const std::optional<QStringList> failed = SendToAllGenerators(SyncMessage)) {
            ShowSyncReport(*failed);
            return;
        }
    }
    if (windowTitle() == GeneratorTitle())
        ControlMessage(SyncMessage, 0, 0);
}

void TGenerator::ShowSyncReport(const QStringList& failed)
{
    QStringList lines;
    for (const QString& line : failed)
        lines << ShortName(line);
    SyncReport->setToolTip(lines.join(QLatin1Char('\n')));
    if (lines.isEmpty())
        SyncReport->clear();
    else if (lines.size() == 1)
        SyncReport->setText(QStringLiteral("Sync: ") + lines.front().section(QLatin1Char(':'), 0, 0) +
                            QStringLiteral(" did not carry the command out"));
    else
        SyncReport->setText(
            QStringLiteral("Sync: %1 generators did not carry the command out").arg(lines.size()));
}

// Edits are written as typed and left: their change rules run with the text
// their exit rules allow. Boxes run their click rules only when their state
// changes; lists and the page only change their selection.
std::string TGenerator::ControlMessage(int32_t Msg, int32_t WParam, int32_t LParam)
{
    const auto scaled = [this](int32_t value, double unit) {
        return FloatToText(value * unit, DecimalSeparator);
    };
    switch (Msg) {
        case kMsgOn:
            StartGenerator();
            break;
        case kMsgOff:
            if (AudioOut1->Running())
                AudioOut1->StopNow();
            break;
        case kMsgPause:
            TogglePause();
            break;
        case kMsgSync:
            chkSync->setChecked(WParam != 0);
            break;
        case kMsgSignalType:
            SignalType->setCurrentWidget(WParam == 0 ? Constant : Sweep);
            break;
        case kMsgFrequency:
            EnterFrequency(fEdit, scaled(WParam, 0.01));
            break;
        case kMsgSweepStart:
            EnterFrequency(fInit, scaled(WParam, 0.01));
            break;
        case kMsgSweepFinal:
            EnterFrequency(fFinal, scaled(WParam, 0.01));
            break;
        case kMsgDuration:
            EnterField(Duration, scaled(WParam, 0.1));
            break;
        case kMsgLoop:
            Loop->setChecked(WParam > 0);
            break;
        case kMsgLogarithmic:
            Logarithmic->setChecked(WParam > 0);
            break;
        case kMsgBidirectional:
            Bidirectional->setChecked(WParam > 0);
            break;
        case kMsgChannels:
            mono->setChecked(WParam == 0);
            Lefttick->setChecked((WParam & 1) != 0 || WParam == 0);
            RightTick->setChecked((WParam & 2) != 0 || WParam == 0);
            break;
        case kMsgChannelPhase:
            if (Lefttick->isChecked() && RightTick->isChecked() && !mono->isChecked())
                EnterField(PhaseEdit, IntToText(WParam));
            break;
        case kMsgAmplitude:
            EnterField(Amplitude, IntToText(WParam));
            break;
        case kMsgModulation:
            ModulationOn->setChecked(WParam > 0);
            break;
        case kMsgModPeriod:
            EnterField(ModPeriodLeftEdit, IntToText(WParam));
            EnterField(ModPeriodRightEdit, IntToText(LParam));
            break;
        case kMsgModDepth:
            EnterField(ModDepthLeftEdit, IntToText(WParam));
            EnterField(ModDepthRightEdit, IntToText(LParam));
            break;
        case kMsgModFunction:
            // Both items or neither: a half-applied pair would be a third setting.
            if (!HasItem(ModFunctionLeft, WParam))
                return NoItem("modulation function", WParam, ModFunctionLeft);
            if (!HasItem(ModFunctionRight, LParam))
                return NoItem("modulation function", LParam, ModFunctionRight);
            ModFunctionLeft->setCurrentIndex(WParam);
            ModFunctionRight->setCurrentIndex(LParam);
            break;
        case kMsgModPhase:
            EnterField(ModPhaseLeftEdit, IntToText(WParam));
            EnterField(ModPhaseRightEdit, IntToText(LParam));
            break;
        case kMsgWaveForm:
            if (!HasItem(WaveForm, WParam))
                return NoItem("waveform", WParam, WaveForm);
            WaveForm->setCurrentIndex(WParam);
            break;
        case kMsgDevice:
            // The list shows the device the next start opens.
            if (!HasItem(WaveDevice, int64_t{WParam} + 1)) {
                const int devices = WaveDevice->count() - 1;
                return "no output device " + IntToText(WParam) +
                       (devices > 0 ? " (0 to " + IntToText(devices - 1) + ", or -1 for the default)"
                                    : " (only -1, the default)");
            }
            WaveDevice->setCurrentIndex(WParam + 1);
            WaveDeviceChange();
            break;
        case kMsgMemory:
            if (WParam != 0 && WParam != 1)
                return "no memory command " + IntToText(WParam) + " (0 recall, 1 store)";
            if (LParam < 1 || LParam > kMemoryCount)
                return "no memory " + IntToText(LParam) + " (1 to 4)";
            if (WParam == 0)
                RecallMemory(LParam);
            if (WParam == 1)
                StoreMemory(LParam);
            break;
        default:
            break;
    }
    return {};
}

bool TGenerator::PrepareSwitch(int32_t Msg)
{
    if (Msg == kMsgPause)
        return true;
    if (Msg != kMsgOn)
        return false;
    if (AudioOut1->Running())
        return true;
    AudioOut1->HoldNextStart(true);
    StartGenerator();
    AudioOut1->HoldNextStart(false);
    if (!AudioOut1->Held())
        return true;
    // The switch time is met only by an output the graph already pulls.
    QDeadlineTimer linked(kLinkWaitMs);
    while (AudioOut1->Held() && !AudioOut1->OutputPulled() && !linked.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // A sender that never gets to the second step must not leave it silent.
    const int start = ++heldStarts_;
    QTimer::singleShot(kHeldStartMs, this, [this, start] {
        if (start == heldStarts_)
            AudioOut1->ReleaseAt(0);
    });
    return true;
}

void TGenerator::ReleaseSwitch(int32_t Msg, int64_t AtNs)
{
    if (Msg == kMsgOn) {
        AudioOut1->ReleaseAt(AtNs);
    } else if (Msg == kMsgPause) {
        TogglePause(AtNs);
    }
}

void TGenerator::OpenNewGeneratorWindow1Click()
{
    // A start that fails is not reported.
    (void)QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

}  // namespace orv
