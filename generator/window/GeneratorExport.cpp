// The generator window's WAVE export: the proposed name, the checks, and
// the render behind the progress window.
#include "generator/window/Generator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>

#include <optional>

#include "common/PrintableText.h"
#include "generator/files/ExportName.h"
#include "generator/files/WaveFile.h"
#include "generator/window/SettingsForm.h"
#include "generator/window/WaitForm.h"
#include "platform/Dialogs.h"

namespace orv {

void TGenerator::SaveWaveFile1Click()
{
    AudioOut1->StopNow();
    ExportNameInput in;
    in.WaveForm = WaveForm->currentIndex();
    in.ConstantPage = SignalType->currentWidget() == Constant;
    in.fEdit = Text(fEdit);
    in.fInit = Text(fInit);
    in.fFinal = Text(fFinal);
    in.Duration = Text(Duration);
    in.Amplitude = Text(Amplitude);
    in.PhaseEdit = Text(PhaseEdit);
    in.Mono = mono->isChecked();
    in.LeftTick = Lefttick->isChecked();
    in.RightTick = RightTick->isChecked();
    FileDialogRequest request;
    request.Filter = QStringLiteral("WAVE file|*.wav");
    request.DefaultExtension = QStringLiteral("wav");
    request.FileName = QString::fromStdString(ProposedWaveFileName(in));
    request.AskBeforeReplacing = true;
    if (const std::optional<QString> name = Dialogs::Get().SaveFile(this, request))
        WriteWaveFile(*name);
}

void TGenerator::WriteWaveFile(const QString& FileName)
{
    const bool monoLayout = mono->isChecked();
    // The file holds the signal the window described when the export began:
    // its own state, switches and noise, so that messages handled at the
    // progress points (an ON among them, whose live output would advance a
    // shared phase) change the window, never the file.
    SynthState exportState = State;
    const SynthSwitches exportSwitches = Switches(monoLayout);
    NoiseSource exportNoise;
    switch (PrepareWaveExport(exportState, RecomputeInputs(), monoLayout)) {
        case ExportStatus::DurationNotANumber:
            Dialogs::Get().Error(
                this, QStringLiteral("'%1' is not a valid floating point value")
                          .arg(QString::fromStdString(PrintableText(Duration->text().toStdString()))));
            return;
        case ExportStatus::SettingsRefused:
            Dialogs::Get().Error(this, QString::fromUtf8(kExportSettingsRefused));
            return;
        case ExportStatus::TooLong:
            Dialogs::Get().Error(this, QString::fromUtf8(kExportTooLong));
            return;
        default:
            break;
    }

    // A Cancel pressed during an earlier export that then failed must not
    // cancel this one.
    ExportCancelled = false;
    WaitForm->ProgressBar1->setValue(0);
    setEnabled(false);
    WaitForm->show();
    WaitForm->raise();
    // Long enough for both windows to be drawn before the render holds the
    // event queue.
    QElapsedTimer drawn;
    drawn.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (drawn.elapsed() < 100);

    const RenderProgress progress = [this](int32_t percent, SynthSwitches&) {
        if (WaitForm->isVisible()) {
            WaitForm->ProgressBar1->setValue(percent);
            QCoreApplication::processEvents();
        }
        return !ExportCancelled;
    };
    // Its own dither source too: the live output may play beside it.
    const SampleFormat format = SettingsForm ? SettingsForm->ChosenFormat() : SampleFormat::Int16;
    Quantizer exportQuantizer(
        format, SettingsForm && SettingsForm->DitherBox->isChecked() && CanDither(format), ClockSeed());
    const ExportStatus written =
        ::orv::WriteWaveFile(QFile::encodeName(FileName).toStdString(), exportState, exportSwitches,
                             exportNoise, progress, &exportQuantizer);
    ExportCancelled = false;
    WaitForm->hide();
    setEnabled(true);
    raise();
    activateWindow();
    if (written == ExportStatus::WriteFailed)
        Dialogs::Get().Error(this, QString::fromUtf8(kFileAccessError));
}

}  // namespace orv
