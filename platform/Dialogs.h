#pragma once
// Every message box and file dialog of the programs goes through this one
// interface, so tests can answer them from a script instead of blocking on a
// modal window.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

struct FileDialogRequest {
    QString Title;             // empty: "Open" or "Save As"
    QString Filter;            // "ORV Preset|*.orv|All Files|*.*" style: pairs of name and pattern
    QString DefaultExtension;  // without the dot; added when the typed name has none
    QString InitialDirectory;
    QString FileName;  // proposed name
    bool AskBeforeReplacing = false;
};

// The answers to the question asked before changed work would be lost.
enum class SaveChoice { Save, Discard, Cancel };

// The answers to a question that may also be put off.
enum class YesNoChoice { Yes, No, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void Information(QWidget* parent, const QString& text) = 0;
    // Something that went wrong: the real dialogs also report it on standard
    // error, for a program started from a terminal.
    virtual void Warning(QWidget* parent, const QString& text) = 0;
    virtual void Error(QWidget* parent, const QString& text) = 0;
    virtual bool OkCancel(QWidget* parent, const QString& text) = 0;  // true for OK
    virtual bool YesNo(QWidget* parent, const QString& text) = 0;     // true for Yes
    // Escape and the title bar's close answer Cancel, where YesNo takes them as No.
    virtual YesNoChoice YesNoCancel(QWidget* parent, const QString& text) = 0;
    virtual SaveChoice SaveDiscardCancel(QWidget* parent, const QString& text) = 0;
    // Empty result when the user cancels. SaveFile adds the request's default
    // extension and, with AskBeforeReplacing, asks YesNo before an existing
    // file is replaced; No cancels.
    virtual std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;

    // The process-wide instance: real Qt dialogs unless a test installed its
    // own. Install(nullptr) goes back to the Qt dialogs.
    static Dialogs& Get();
    static void Install(std::unique_ptr<Dialogs> dialogs);
};

// Message boxes titled with the application's display name; QFileDialog for files.
class QtDialogs : public Dialogs {
public:
    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    bool OkCancel(QWidget* parent, const QString& text) override;
    bool YesNo(QWidget* parent, const QString& text) override;
    YesNoChoice YesNoCancel(QWidget* parent, const QString& text) override;
    SaveChoice SaveDiscardCancel(QWidget* parent, const QString& text) override;
    std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) override;
};

// For a run whose windows nobody can see: every message goes to standard
// error only, a question is reported and answered as Cancel or No (Cancel
// for the save question), and no file is chosen; nothing waits.
class UnattendedDialogs : public Dialogs {
public:
    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    bool OkCancel(QWidget* parent, const QString& text) override;
    bool YesNo(QWidget* parent, const QString& text) override;
    YesNoChoice YesNoCancel(QWidget* parent, const QString& text) override;
    SaveChoice SaveDiscardCancel(QWidget* parent, const QString& text) override;
    std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) override;
};

// Test double: records every text shown and answers from queues. An empty
// queue answers OK / Yes / Yes / Discard / cancel. SaveFile treats the queued name
// as the typed one: it gets the default extension and may raise the replace
// question.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString Kind;  // "information", "warning", "error", "okcancel", "yesno", "yesnocancel",
                       // "savediscardcancel", "open", "save"
        QString Text;  // message text, or the dialog's filter
    };
    void Information(QWidget* parent, const QString& text) override;
    void Warning(QWidget* parent, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    bool OkCancel(QWidget* parent, const QString& text) override;
    bool YesNo(QWidget* parent, const QString& text) override;
    YesNoChoice YesNoCancel(QWidget* parent, const QString& text) override;
    SaveChoice SaveDiscardCancel(QWidget* parent, const QString& text) override;
    std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) override;

    std::deque<bool> Answers;                  // for OkCancel and YesNo
    std::deque<YesNoChoice> YesNoChoices;      // for YesNoCancel
    std::deque<SaveChoice> SaveChoices;        // for SaveDiscardCancel
    std::deque<std::optional<QString>> Files;  // for OpenFile and SaveFile
    std::vector<Shown> Log;
    std::vector<FileDialogRequest> Requests;
};

// "Name|pattern|Name|pattern" to Qt's "Name (pattern);;Name (pattern)". A
// pattern list "*.a;*.b" becomes "*.a *.b", and "*.*" becomes "*" so that it
// also matches names without a dot.
QString ToQtFilter(const QString& filter);

// fileName with "." + extension appended when its last path component has no
// extension of its own (a leading dot, as in ".hidden", does not count).
QString WithDefaultExtension(const QString& fileName, const QString& extension);

// A message about a file, followed by the file's name on a line of its own.
QString AboutFile(const QString& text, const QString& fileName);

// A message box's text as one report on standard error: "program: " before
// the first line, the later lines indented, blanks at the lines' ends and
// empty lines left out.
QString ErrorReport(const QString& program, const QString& text);

// The question asked before an existing file is replaced.
QString ReplaceQuestion(const QString& fileName);

}  // namespace orv
