/*
 * Routes every message box and file dialog through one replaceable Dialogs object. Get returns the
 * installed object, creating a QtDialogs on first use when none was installed; Install puts
 * another in its place. UnattendedDialogs writes each text to standard error and declines every
 * question, and ScriptedDialogs logs each call and answers from queues. QtDialogs and
 * ScriptedDialogs finish a save name through the same FinishSaveName, so the replace question goes
 * through the same object as the file dialog.
 */
#include "platform/Dialogs.h"

#include "common/PrintableText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/QuitSignals.h"

#include <cstdio>

namespace orv {

namespace {

// Holds the installed object. Install destroys the previous one, so a reference obtained from Get
// must not be kept across an Install. Installing nullptr makes the next Get create a fresh
// QtDialogs.
std::unique_ptr<Dialogs>& Instance()
{
    static std::unique_ptr<Dialogs> instance;
    return instance;
}

// Shared by the real and the scripted dialogs, so tests see the same
// questions the user would.
std::optional<QString> FinishSaveName(Dialogs& dialogs, QWidget* parent, const FileDialogRequest& request,
                                      const std::optional<QString>& chosen)
{
    // A cancelled dialog and an empty name both mean no file.
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString name = WithDefaultExtension(*chosen, request.DefaultExtension);
    // The existence check is made on the name with its extension added, and the question is asked
    // through the same Dialogs object; No gives no file.
    if (request.AskBeforeReplacing && QFileInfo::exists(name) &&
        !dialogs.YesNo(parent, ReplaceQuestion(name)))
        return std::nullopt;
    return name;
}

// An empty queue answers yes, so tests need queue only the answers that should be no.
bool NextAnswer(std::deque<bool>& answers)
{
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> NextFile(std::deque<std::optional<QString>>& files)
{
    if (files.empty())
        return std::nullopt;
    std::optional<QString> file;
    // Swapping moves the queued name out before its slot is popped.
    file.swap(files.front());
    files.pop_front();
    return file;
}

// With no directory, the file name is passed on as it is.
QString InitialPath(const FileDialogRequest& request)
{
    if (request.InitialDirectory.isEmpty())
        return request.FileName;
    return QDir(request.InitialDirectory).filePath(request.FileName);
}

// Texts such as "Audio Out failed because: " + CR + reason break the line
// with a lone carriage return, which Qt would not show as a break.
QString PlainLines(const QString& text)
{
    QString lines = text;
    // Replaced before the lone returns, so "a\r\nb" becomes one break, not two.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QMessageBox::StandardButton Ask(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton)
{
    // The program is ending: the box would only hold it up.
    if (QuitRequested())
        return QMessageBox::NoButton;
    // Plain text format, so markup characters in the text are shown rather than interpreted.
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), PlainLines(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

void ReportOnStandardError(const QString& text)
{
    // Only the executable's file name, without its directory, heads the report.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::fputs(ErrorReport(program, PlainLines(text)).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

Dialogs& Dialogs::Get()
{
    auto& instance = Instance();
    if (!instance)
        instance = std::make_unique<QtDialogs>();
    return *instance;
}

void Dialogs::Install(std::unique_ptr<Dialogs> dialogs)
{
    Instance() = std::move(dialogs);
}

// Converts a filter written as "Description|*.a;*.b|All|*.*" to Qt's "Description (*.a *.b);;All
// (*)". Parts are taken in pairs, so a trailing description without patterns is dropped, and empty
// patterns are skipped.
QString ToQtFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

// The extension is given without its dot. "dir/name" with "wav" becomes "dir/name.wav", and
// "name.txt" stays unchanged. "name." becomes "name.wav" without a second dot. ".hidden" becomes
// ".hidden.wav", because a dot at the start of the name does not count, and a dot in a directory
// such as "a.d/name" does not count either. Only "/" is treated as a separator.
QString WithDefaultExtension(const QString& fileName, const QString& extension)
{
    if (fileName.isEmpty() || extension.isEmpty())
        return fileName;
    const qsizetype nameStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > nameStart && dot + 1 < fileName.size();
    if (hasExtension)
        return fileName;
    if (dot > nameStart)  // a trailing dot asks for no extension of its own
        return fileName + extension;
    return fileName + QLatin1Char('.') + extension;
}

QString AboutFile(const QString& text, const QString& fileName)
{
    // Both may echo outside input: control characters are shown escaped.
    const auto printable = [](const QString& s) {
        return QString::fromStdString(PrintableText(s.toStdString()));
    };
    return printable(text) + QLatin1Char('\n') + printable(fileName);
}

// Gives "prog: first\n  second\n": blank lines are dropped, each line is trimmed, and lines after
// the first are indented by two spaces. Empty text gives "prog:\n".
QString ErrorReport(const QString& program, const QString& text)
{
    QString report = program + QStringLiteral(":");
    QString indent = QStringLiteral(" ");
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        report += indent + trimmed + QLatin1Char('\n');
        indent = QStringLiteral("  ");
    }
    return report.endsWith(QLatin1Char('\n')) ? report : report + QLatin1Char('\n');
}

QString ReplaceQuestion(const QString& fileName)
{
    // Names only the file, not its directory.
    return QFileInfo(fileName).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
}

void QtDialogs::Information(QWidget* parent, const QString& text)
{
    // Shown only on screen; Warning and Error also go to standard error.
    Ask(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Warning(QWidget* parent, const QString& text)
{
    ReportOnStandardError(text);
    Ask(parent, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Error(QWidget* parent, const QString& text)
{
    ReportOnStandardError(text);
    Ask(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::OkCancel(QWidget* parent, const QString& text)
{
    // A quit in progress returns NoButton, so the answer counts as Cancel.
    return Ask(parent, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
}

bool QtDialogs::YesNo(QWidget* parent, const QString& text)
{
    return Ask(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

YesNoChoice QtDialogs::YesNoCancel(QWidget* parent, const QString& text)
{
    switch (Ask(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Yes)) {
        case QMessageBox::Yes:
            return YesNoChoice::Yes;
        case QMessageBox::No:
            return YesNoChoice::No;
        default:
            return YesNoChoice::Cancel;
    }
}

SaveChoice QtDialogs::SaveDiscardCancel(QWidget* parent, const QString& text)
{
    switch (Ask(parent, QMessageBox::Warning, text,
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save)) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            // Escape or the title bar's close keeps the work.
            return SaveChoice::Cancel;
    }
}

std::optional<QString> QtDialogs::OpenFile(QWidget* parent, const FileDialogRequest& request)
{
    // No dialog is opened once the program is ending.
    if (QuitRequested())
        return std::nullopt;
    const QString title = request.Title.isEmpty() ? QStringLiteral("Open") : request.Title;
    const QString name =
        QFileDialog::getOpenFileName(parent, title, InitialPath(request), ToQtFilter(request.Filter));
    // Qt returns an empty name when the user cancels.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> QtDialogs::SaveFile(QWidget* parent, const FileDialogRequest& request)
{
    if (QuitRequested())
        return std::nullopt;
    const QString title = request.Title.isEmpty() ? QStringLiteral("Save As") : request.Title;
    // Qt's own question would look at the name before the extension is added.
    const QString name =
        QFileDialog::getSaveFileName(parent, title, InitialPath(request), ToQtFilter(request.Filter), nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    return FinishSaveName(*this, parent, request, name);
}

// Every text goes to standard error, and every question below is answered with its negative
// choice, with a note of that choice added.
void UnattendedDialogs::Information(QWidget*, const QString& text)
{
    ReportOnStandardError(text);
}

void UnattendedDialogs::Warning(QWidget*, const QString& text)
{
    ReportOnStandardError(text);
}

void UnattendedDialogs::Error(QWidget*, const QString& text)
{
    ReportOnStandardError(text);
}

bool UnattendedDialogs::OkCancel(QWidget*, const QString& text)
{
    ReportOnStandardError(text + QStringLiteral("\n(nobody can answer: Cancel)"));
    return false;
}

bool UnattendedDialogs::YesNo(QWidget*, const QString& text)
{
    ReportOnStandardError(text + QStringLiteral("\n(nobody can answer: No)"));
    return false;
}

YesNoChoice UnattendedDialogs::YesNoCancel(QWidget*, const QString& text)
{
    ReportOnStandardError(text + QStringLiteral("\n(nobody can answer: Cancel)"));
    return YesNoChoice::Cancel;
}

SaveChoice UnattendedDialogs::SaveDiscardCancel(QWidget*, const QString& text)
{
    ReportOnStandardError(text + QStringLiteral("\n(nobody can answer: Cancel)"));
    return SaveChoice::Cancel;
}

// No file is ever chosen without a user.
std::optional<QString> UnattendedDialogs::OpenFile(QWidget*, const FileDialogRequest&)
{
    return std::nullopt;
}

std::optional<QString> UnattendedDialogs::SaveFile(QWidget*, const FileDialogRequest&)
{
    return std::nullopt;
}

void ScriptedDialogs::Information(QWidget*, const QString& text)
{
    // Each call is logged as a kind word and its text, for tests to compare.
    Log.push_back({QStringLiteral("information"), text});
}

void ScriptedDialogs::Warning(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("warning"), text});
}

void ScriptedDialogs::Error(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("error"), text});
}

bool ScriptedDialogs::OkCancel(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("okcancel"), text});
    return NextAnswer(Answers);
}

bool ScriptedDialogs::YesNo(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("yesno"), text});
    // Shares Answers with OkCancel, in call order.
    return NextAnswer(Answers);
}

YesNoChoice ScriptedDialogs::YesNoCancel(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("yesnocancel"), text});
    // An empty queue answers Yes.
    if (YesNoChoices.empty())
        return YesNoChoice::Yes;
    const YesNoChoice choice = YesNoChoices.front();
    YesNoChoices.pop_front();
    return choice;
}

SaveChoice ScriptedDialogs::SaveDiscardCancel(QWidget*, const QString& text)
{
    Log.push_back({QStringLiteral("savediscardcancel"), text});
    // An empty queue answers Discard.
    if (SaveChoices.empty())
        return SaveChoice::Discard;
    const SaveChoice choice = SaveChoices.front();
    SaveChoices.pop_front();
    return choice;
}

std::optional<QString> ScriptedDialogs::OpenFile(QWidget*, const FileDialogRequest& request)
{
    Log.push_back({QStringLiteral("open"), request.Filter});
    // The whole request is kept, so tests can check the title, directory and extension asked for.
    Requests.push_back(request);
    return NextFile(Files);
}

std::optional<QString> ScriptedDialogs::SaveFile(QWidget* parent, const FileDialogRequest& request)
{
    Log.push_back({QStringLiteral("save"), request.Filter});
    Requests.push_back(request);
    // A name that already exists leads to a "yesno" entry in the log and uses up one of the queued
    // Answers.
    return FinishSaveName(*this, parent, request, NextFile(Files));
}

}  // namespace orv
