// The generator window's preset files: the four memories loaded from and
// saved to a file.
#include "generator/window/Generator.h"

#include <QFile>
#include <QPushButton>

#include <optional>
#include <string>
#include <utility>

#include "common/FileBytes.h"
#include "common/PrintableText.h"
#include "generator/files/PresetFile.h"
#include "platform/Dialogs.h"

namespace orv {

bool TGenerator::LoadPresetFile(const QString& FileName)
{
    std::string bytes;
    const FileResult read = ReadFileBytes(QFile::encodeName(FileName).toStdString(), bytes);
    if (!read.Ok) {
        Dialogs::Get().Error(this, AboutFile(QString::fromStdString(read.ErrorText), FileName));
        return false;
    }
    MemorySlots loaded = Memories;
    const PresetLoadResult result = ReadPresetBytes(bytes, loaded);
    if (result.Status == PresetLoadStatus::WrongFormat) {
        Dialogs::Get().Warning(this, AboutFile(QString::fromUtf8(kWrongFileFormat), FileName));
        return true;
    }
    // What was read before a bad number line stays loaded.
    Memories = loaded;
    if (!result.Ok()) {
        Dialogs::Get().Error(this, AboutFile(QString::fromUtf8(result.Message()), FileName));
        return false;
    }
    const auto buttons = MemoryButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setText(QString::fromStdString(Memories[i].Name));
    // Said now, before a recall fits the frequencies to the rate.
    QStringList notices;
    for (size_t i = 0; i < Memories.size(); ++i) {
        const MemoryRecord& m = Memories[i];
        for (const auto& [edit, text] : {std::pair{fEdit, m.fEdit}, {fInit, m.fInit}, {fFinal, m.fFinal}}) {
            if (PlayableFrequency(text, State.SampleRate, DecimalSeparator))
                continue;
            notices << QStringLiteral("Memory %1 (%2): %3")
                           .arg(i + 1)
                           .arg(QString::fromStdString(PrintableText(m.Name)),
                                QString::fromStdString(UnplayableFrequencyText(
                                    FrequencyName(edit), text, State.SampleRate, {}, DecimalSeparator)));
        }
    }
    ReportUnplayable(notices);
    return true;
}

void TGenerator::LoadSweepSettings1Click()
{
    AudioOut1->StopNow();
    FileDialogRequest request;
    request.Filter = QStringLiteral("Orvana Presets|*.orv");
    request.DefaultExtension = QStringLiteral("orv");
    const std::optional<QString> name = Dialogs::Get().OpenFile(this, request);
    // A load that stopped at an error leaves the page as it was.
    if (name && !LoadPresetFile(*name))
        return;
    SignalType->setCurrentWidget(Sweep);
}

void TGenerator::SaveSweepSettingsAs1Click()
{
    AudioOut1->StopNow();
    FileDialogRequest request;
    request.Filter = QStringLiteral("ORV presets|*.orv");
    request.DefaultExtension = QStringLiteral("orv");
    const std::optional<QString> name = Dialogs::Get().SaveFile(this, request);
    if (!name)
        return;
    // The old file stays whole until the new one is complete.
    const FileResult saved =
        ReplaceFileBytes(QFile::encodeName(*name).toStdString(), WritePresetBytes(Memories));
    if (!saved.Ok)
        Dialogs::Get().Error(this, AboutFile(QString::fromStdString(saved.ErrorText), *name));
}

}  // namespace orv
