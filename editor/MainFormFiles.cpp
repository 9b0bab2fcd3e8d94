// The editor window's File menu: new, open, append and save a script.
#include "editor/MainForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <cstdio>

#include <optional>
#include <utility>
#include <vector>

#include "common/FileBytes.h"
#include "common/NumberText.h"
#include "common/PrintableText.h"
#include "editor/Recovery.h"
#include "platform/Dialogs.h"
#include "platform/QuitSignals.h"
#include "scriptfile/ScriptWriter.h"

namespace orv {

namespace {

// What the user calls the control a value came from.
const char* FieldName(script::Edit field)
{
    // fEdit and fInit both read as "Frequency", so an altered value is named alike from either
    // control.
    switch (field) {
        case script::Edit::fEdit:
        case script::Edit::fInit:
            return "Frequency";
        case script::Edit::fFinal:
            return "Final frequency";
        case script::Edit::Duration:
            return "Period";
        case script::Edit::Amplitude:
            return "Amplitude";
        case script::Edit::PhaseEdit:
            return "Phase";
        case script::Edit::ModPeriodLeftEdit:
            return "Left modulation period";
        case script::Edit::ModDepthLeftEdit:
            return "Left modulation depth";
        case script::Edit::ModPhaseLeftEdit:
            return "Left modulation phase";
        case script::Edit::ModPeriodRightEdit:
            return "Right modulation period";
        case script::Edit::ModDepthRightEdit:
            return "Right modulation depth";
        case script::Edit::ModPhaseRightEdit:
            return "Right modulation phase";
    }
    return "";
}

// Builds the notice shown after a save: a heading, then one line per altered value with its script
// line's label, its control's name, and the value as entered and as written, in the order the
// writer listed them.
QString AlteredMessage(const std::vector<script::AlteredValue>& altered)
{
    QString text =
        QStringLiteral("A value in a script file cannot hold blanks or line breaks, so they were left out:");
    for (const script::AlteredValue& a : altered) {
        text += QStringLiteral("\n%1, %2: \"%3\" was saved as \"%4\"")
                    .arg(QString::fromStdString(editor::LineLabel(static_cast<int>(a.line))),
                         QString::fromLatin1(FieldName(a.field)), QString::fromStdString(a.value),
                         QString::fromStdString(a.written));
    }
    return text;
}

QString FullMessage(int leftOut)
{
    // Each arg fills the lowest remaining placeholder, so %1 takes kMaxLines, and the count text
    // is complete before it is inserted. With leftOut 3 this reads "The editor holds at most 100
    // lines: 3 further lines of the script were left out."
    return QStringLiteral("The editor holds at most %1 lines: %2 of the script %3 left out.")
        .arg(editor::kMaxLines)
        .arg(leftOut == 1 ? QStringLiteral("1 further line")
                          : QStringLiteral("%1 further lines").arg(leftOut))
        .arg(leftOut == 1 ? QStringLiteral("was") : QStringLiteral("were"));
}

}  // namespace

void TMainForm::RemoveAllLines()
{
    // Tabs are removed from the last one down, so each index passed is still valid. The Delete
    // submenu is emptied too; the records stay and only the count drops to zero.
    while (TabControl1->count() > 0)
        TabControl1->removeTab(TabControl1->count() - 1);
    DeleteLine1->clear();
    ScriptLines.Clear();
}

void TMainForm::StartScript()
{
    RemoveAllLines();
    (void)ScriptLines.Add();
    TabControl1->addTab(QString::fromStdString(editor::LineLabel(1)));
    // Only the command is reset; the other values stay as line 1 had them.
    ScriptLines[0].command = static_cast<int32_t>(script::Command::End);
    TabControl1->setCurrentIndex(0);
    ShowLine(0);
    CommandChange();
    UpdateTitle();
}

void TMainForm::NewScript1Click()
{
    if (!AskSaveChanges())
        return;
    StartScript();
    // StartScript already set the title from the old name. Clearing the name and calling MarkSaved
    // make the fresh one-line script the unchanged baseline, so no '*' shows until it is edited.
    SaveFileName.clear();
    MarkSaved();
}

void TMainForm::OpenScript1Click(QAction* Sender)
{
    // Any sender other than OpenScript1 appends the file's lines after the current ones.
    const bool replaceLines = Sender == OpenScript1;
    // Appending keeps the lines, so nothing is lost.
    if (replaceLines && !AskSaveChanges())
        return;
    FileDialogRequest request;
    request.Filter = QStringLiteral("ORV Scripts|*.ovs");
    const std::optional<QString> name = Dialogs::Get().OpenFile(this, request);
    if (name)
        (void)LoadScript(*name, replaceLines);
}

bool TMainForm::LoadScript(const QString& FileName, bool replaceLines)
{
    std::string text;
    const FileResult read = ReadFileBytes(QFile::encodeName(FileName).toStdString(), text);
    if (!read.Ok) {
        Dialogs::Get().Error(this, AboutFile(QString::fromStdString(read.ErrorText), FileName));
        return false;
    }
    // Both checks run before any line is removed, so a file that cannot be read, or is no script,
    // leaves the current script untouched.
    if (const std::optional<std::string> notAScript = editor::NotAScript(text)) {
        Dialogs::Get().Error(this, AboutFile(QString::fromStdString(*notAScript), FileName));
        return false;
    }
    if (replaceLines)
        RemoveAllLines();
    // A replacing load passes WhenFull::ReplaceLast and an appending one WhenFull::LeaveOut;
    // leftOut above zero brings up the notice in either case.
    const editor::LoadResult loaded = editor::LoadScriptText(
        std::move(text), *this, replaceLines ? editor::WhenFull::ReplaceLast : editor::WhenFull::LeaveOut);
    if (loaded.leftOut > 0)
        Dialogs::Get().Information(this, FullMessage(loaded.leftOut));
    if (replaceLines) {
        // A script that stopped on an error, or that was too long to hold
        // whole, is not the file: saving it under the file's name would lose
        // the rest.
        SaveFileName = loaded.ok() && loaded.replacedLast == 0 ? FileName : QString();
        // Only a replacing load resets the baseline. Appended lines stay unsaved changes, and the
        // file name stays that of the script they were added to.
        MarkSaved();
    }
    if (!loaded.ok()) {
        // The failing line stays selected with what was set before the error.
        Dialogs::Get().Error(this, QString::fromStdString(loaded.error));
        return false;
    }
    // Reached after a load without error that left no lines; StartScript and MarkSaved give one
    // line that counts as saved.
    if (ScriptLines.Count() == 0) {
        // No valid line: the controls still need a line to edit.
        StartScript();
        MarkSaved();
        return true;
    }
    // The first tab is selected after an append as well, not the first appended line.
    TabControl1->setCurrentIndex(0);
    ShowLine(0);
    CommandChange();
    return true;
}

void TMainForm::SaveScript1Click()
{
    (void)SaveScript();
}

bool TMainForm::SaveScript()
{
    FileDialogRequest request;
    request.Filter = QStringLiteral("Orvana Script|*.ovs");
    request.FileName = SaveFileName;
    const std::optional<QString> name = Dialogs::Get().SaveFile(this, request);
    if (!name)
        return false;
    // .ovs is added unless the name already ends in exactly that.
    const QString fileName = QString::fromStdString(editor::WithScriptExtension(name->toStdString()));
    // On failure the name and baseline are kept, so the title still shows the earlier state and
    // AskSaveChanges gets false and stops.
    if (!WriteScript(fileName))
        return false;
    SaveFileName = fileName;
    MarkSaved();
    return true;
}

bool TMainForm::WriteScript(const QString& FileName)
{
    // The text is built from every line; altered lists the values the writer changed.
    const script::ScriptText script = script::ScriptFileText(ScriptLines.Lines());
    // The old file stays whole until the new one is complete.
    const FileResult saved = ReplaceFileBytes(QFile::encodeName(FileName).toStdString(), script.text);
    if (!saved.Ok) {
        Dialogs::Get().Error(this, QString::fromStdString(saved.ErrorText));
        return false;
    }
    if (!script.altered.empty())
        Dialogs::Get().Information(this, AlteredMessage(script.altered));
    return true;
}

bool TMainForm::Modified() const
{
    // Compares the text a save would write now with the text at the last MarkSaved, so a change
    // undone by hand counts as none. The whole file text is built on each call.
    return script::ScriptFileText(ScriptLines.Lines()).text != savedText_;
}

void TMainForm::MarkSaved()
{
    savedText_ = script::ScriptFileText(ScriptLines.Lines()).text;
    UpdateTitle();
}

void TMainForm::UpdateTitle()
{
    QString title = QStringLiteral("Orvana Script Editor");
    if (!SaveFileName.isEmpty())
        title = QFileInfo(SaveFileName).fileName() + QStringLiteral(" - ") + title;
    if (Modified())
        title.prepend(QLatin1Char('*'));
    setWindowTitle(title);
}

bool TMainForm::AskSaveChanges()
{
    // True means the caller may go on: nothing changed, the changes were saved, or the user chose
    // to discard them.
    if (!Modified())
        return true;
    const QString script =
        SaveFileName.isEmpty() ? QStringLiteral("the new script") : QFileInfo(SaveFileName).fileName();
    switch (Dialogs::Get().SaveDiscardCancel(
        this, QStringLiteral("Do you want to save the changes to %1?").arg(script))) {
        case SaveChoice::Save:
            // A cancelled or failed save returns false, so the pending action is abandoned.
            return SaveScript();
        case SaveChoice::Discard:
            return true;
        case SaveChoice::Cancel:
            break;
    }
    return false;
}

void TMainForm::Exit1Click()
{
    close();
}

void TMainForm::KeepForRecovery()
{
    const std::string folder = editor::RecoveryFolder();
    const FileResult kept = editor::KeepRecovery(folder, script::ScriptFileText(ScriptLines.Lines()).text,
                                                 QFile::encodeName(SaveFileName).toStdString());
    if (kept.Ok)
        return;
    // The failure is recorded in changesLost_ and written to standard error; the folder is passed
    // through PrintableText and named only when it is known.
    changesLost_ = true;
    const std::string where = folder.empty() ? std::string() : " in " + PrintableText(folder);
    std::fprintf(stderr, "orvpen: the changed script could not be kept%s for the next start: %s\n",
                 where.c_str(), kept.ErrorText.c_str());
}

void TMainForm::OfferRecovery()
{
    // Only the oldest kept script is offered per call; any others stay in the folder.
    const std::optional<editor::Recovery> recovery = editor::OldestRecovery(editor::RecoveryFolder());
    if (!recovery)
        return;
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(recovery->fileName));
    const QString script =
        fileName.isEmpty() ? QStringLiteral("a new script") : QFileInfo(fileName).fileName();
    const YesNoChoice choice = Dialogs::Get().YesNoCancel(
        this, QStringLiteral("The editor was ended before the changes to %1 were saved. Restore them?\n"
                             "No discards them; Cancel keeps them for the next start.")
                  .arg(script));
    // Neither Cancel, Escape, the box's close nor a signal that ended the
    // question gave it up: the script waits for the next start.
    if (choice == YesNoChoice::Cancel || QuitRequested())
        return;
    if (choice == YesNoChoice::Yes) {
        // If the kept script fails to load, its files stay for a later start.
        if (!LoadScript(QFile::decodeName(QByteArray::fromStdString(recovery->path)), true))
            return;
        // The restored script is the file's, with its changes still unsaved.
        SaveFileName = fileName;
        savedText_.clear();
        UpdateTitle();
    }
    // Reached after a restore or after No; both remove the kept files.
    editor::RemoveRecovery(*recovery);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Ended by a signal, the program cannot wait for an answer: a changed
    // script is kept for the next start instead.
    if (QuitRequested()) {
        // An unchanged script needs nothing kept; either way the close goes ahead without a
        // question.
        if (Modified())
            KeepForRecovery();
        event->accept();
        return;
    }
    // Otherwise the close waits on AskSaveChanges; ignoring the event keeps the window open.
    if (AskSaveChanges())
        event->accept();
    else
        event->ignore();
}

}  // namespace orv
