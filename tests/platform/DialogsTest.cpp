/*
 * Tests the dialog layer in three parts. First come the pure helpers that turn "name|pattern"
 * filters into Qt name filters and add default extensions. Next is ScriptedDialogs, which logs
 * each call and answers from queues. Last is QtDialogs, whose real modal boxes and file dialogs
 * are driven from inside their own event loops by ModalActions. The file also checks that
 * Dialogs::Install swaps the shared instance, that UnattendedDialogs reports on stderr and
 * declines, and that ErrorReport lays out multi-line text. The install test ends with
 * Install(nullptr), so later tests again see a QtDialogs.
 */
#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace orv;

namespace {

// Sets only the four fields the tests vary; FileName keeps its default, and
// SaveAddsTheDefaultExtension sets it afterwards.
FileDialogRequest Request(const QString& filter, const QString& extension = {}, const QString& folder = {},
                          bool askBeforeReplacing = false)
{
    FileDialogRequest request;
    request.Filter = filter;
    request.DefaultExtension = extension;
    request.InitialDirectory = folder;
    request.AskBeforeReplacing = askBeforeReplacing;
    return request;
}

// Design is the "name|patterns|name|patterns" form with ';' between patterns; Qt is the expected
// ";;"-joined "name (patterns)" form.
struct FilterCase {
    const char* Design;
    const char* Qt;
};

// Lets gtest name a failing case by its design filter.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << '"' << c.Design << '"';
}

class FilterConversion : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterConversion, GivesQtNameFilters)
{
    EXPECT_EQ(ToQtFilter(QString::fromUtf8(GetParam().Design)), QString::fromUtf8(GetParam().Qt));
}

// The cases fix the rules: "*.*" becomes "*", ';' between patterns becomes a space
// ("Sounds|*.wav;*.raw" gives "Sounds (*.wav *.raw)"), a trailing name with no pattern is dropped,
// and an empty filter stays empty.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterConversion,
    ::testing::Values(FilterCase{"ORV Preset|*.orv|All Files|*.*", "ORV Preset (*.orv);;All Files (*)"},
                      FilterCase{"ORV Script|*.ovs|All Files|*.*", "ORV Script (*.ovs);;All Files (*)"},
                      FilterCase{"WAVE file|*.wav", "WAVE file (*.wav)"},
                      FilterCase{"Sounds|*.wav;*.raw", "Sounds (*.wav *.raw)"},
                      FilterCase{"Presets|*.orv|Dangling", "Presets (*.orv)"}, FilterCase{"", ""}));

// Typed is the name as chosen, Extension the default without its dot, Result what
// WithDefaultExtension must return.
struct ExtensionCase {
    const char* Typed;
    const char* Extension;
    const char* Result;
};

void PrintTo(const ExtensionCase& c, std::ostream* os)
{
    *os << '"' << c.Typed << "\" + " << c.Extension;
}

class DefaultExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(DefaultExtension, IsAddedOnlyToNamesWithoutOne)
{
    const auto& c = GetParam();
    EXPECT_EQ(WithDefaultExtension(QString::fromUtf8(c.Typed), QString::fromUtf8(c.Extension)),
              QString::fromUtf8(c.Result));
}

// An extension is added only when the last path component has no suffix. Any suffix is kept, even
// a different one or one in upper case. A dot in a folder name does not count, so
// "/tmp/my.tones/bass" gains ".orv". A trailing dot is filled in, so "tone." gives "tone.wav" and
// not "tone..wav". A leading-dot name counts as having none. An empty extension or an empty name
// returns the name unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, DefaultExtension,
    ::testing::Values(ExtensionCase{"/tmp/tone", "wav", "/tmp/tone.wav"},
                      ExtensionCase{"/tmp/tone.wav", "wav", "/tmp/tone.wav"},
                      ExtensionCase{"/tmp/tone.WAV", "wav", "/tmp/tone.WAV"},
                      ExtensionCase{"/tmp/notes.txt", "orv", "/tmp/notes.txt"},
                      ExtensionCase{"/tmp/my.tones/bass", "orv", "/tmp/my.tones/bass.orv"},
                      ExtensionCase{"/tmp/tone.", "wav", "/tmp/tone.wav"},
                      ExtensionCase{"/tmp/.hidden", "orv", "/tmp/.hidden.orv"},
                      ExtensionCase{"Sine 1000Hz 3s 0dBFS mono.wav", "wav", "Sine 1000Hz 3s 0dBFS mono.wav"},
                      ExtensionCase{"/tmp/tone", "", "/tmp/tone"}, ExtensionCase{"", "wav", ""}));

// With every queue empty, OkCancel and YesNo answer true and both file dialogs give nullopt. Each
// call appends one Log entry; file dialogs log their filter as the text. Requests keeps only the
// two file-dialog requests.
TEST(ScriptedDialogs, EmptyQueuesAnswerOkYesAndCancel)
{
    ScriptedDialogs dialogs;
    dialogs.Information(nullptr, "info");
    dialogs.Warning(nullptr, "Wrong file format");
    dialogs.Error(nullptr, "Permission denied");
    EXPECT_TRUE(dialogs.OkCancel(nullptr, "ok?"));
    EXPECT_TRUE(dialogs.YesNo(nullptr, "yes?"));
    EXPECT_FALSE(dialogs.OpenFile(nullptr, Request("ORV Script|*.ovs|All Files|*.*")));
    EXPECT_FALSE(dialogs.SaveFile(nullptr, Request("WAVE file|*.wav")));

    const std::vector<std::pair<QString, QString>> expected = {{"information", "info"},
                                                               {"warning", "Wrong file format"},
                                                               {"error", "Permission denied"},
                                                               {"okcancel", "ok?"},
                                                               {"yesno", "yes?"},
                                                               {"open", "ORV Script|*.ovs|All Files|*.*"},
                                                               {"save", "WAVE file|*.wav"}};
    ASSERT_EQ(dialogs.Log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs.Log[i].Kind, expected[i].first) << i;
        EXPECT_EQ(dialogs.Log[i].Text, expected[i].second) << i;
    }
    ASSERT_EQ(dialogs.Requests.size(), 2u);
    EXPECT_EQ(dialogs.Requests[1].Filter, "WAVE file|*.wav");
}

// OkCancel and YesNo draw from the one Answers queue, front first; once it is empty the default
// true returns. Files works the same way, where a nullopt entry stands for a cancelled dialog.
TEST(ScriptedDialogs, AnswersComeFromTheQueuesInOrder)
{
    ScriptedDialogs dialogs;
    dialogs.Answers = {false, true, false};
    dialogs.Files = {QString("/tmp/a.orv"), std::nullopt};
    EXPECT_FALSE(dialogs.OkCancel(nullptr, "first"));
    EXPECT_TRUE(dialogs.YesNo(nullptr, "second"));
    EXPECT_FALSE(dialogs.YesNo(nullptr, "third"));
    EXPECT_TRUE(dialogs.YesNo(nullptr, "queue empty"));
    EXPECT_EQ(dialogs.OpenFile(nullptr, {}), QString("/tmp/a.orv"));
    EXPECT_FALSE(dialogs.OpenFile(nullptr, {}));
    EXPECT_TRUE(dialogs.Answers.empty());
    EXPECT_TRUE(dialogs.Files.empty());
}

// SaveChoices is its own queue, and its default once empty is Discard rather than Save or Cancel.
TEST(ScriptedDialogs, SaveDiscardCancelAnswersFromItsQueueThenDiscard)
{
    ScriptedDialogs dialogs;
    dialogs.SaveChoices = {SaveChoice::Cancel, SaveChoice::Save};
    EXPECT_EQ(dialogs.SaveDiscardCancel(nullptr, "first"), SaveChoice::Cancel);
    EXPECT_EQ(dialogs.SaveDiscardCancel(nullptr, "second"), SaveChoice::Save);
    EXPECT_EQ(dialogs.SaveDiscardCancel(nullptr, "queue empty"), SaveChoice::Discard);
    ASSERT_EQ(dialogs.Log.size(), 3u);
    EXPECT_EQ(dialogs.Log[0].Kind, "savediscardcancel");
    EXPECT_EQ(dialogs.Log[2].Text, "queue empty");
}

// The folder does not exist, so "tone.wav" cannot already exist and no replace question is asked;
// Log holds only the "save" entry. The request is stored as given, FileName included.
TEST(ScriptedDialogs, SaveAddsTheDefaultExtension)
{
    ScriptedDialogs dialogs;
    dialogs.Files = {QString("/nonexistent-folder/tone")};
    FileDialogRequest request = Request("WAVE file|*.wav", "wav", {}, true);
    request.FileName = "Sine 1000Hz 3s 0dBFS mono.wav";
    EXPECT_EQ(dialogs.SaveFile(nullptr, request), QString("/nonexistent-folder/tone.wav"));
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    EXPECT_EQ(dialogs.Requests[0].FileName, "Sine 1000Hz 3s 0dBFS mono.wav");
    EXPECT_EQ(dialogs.Log.size(), 1u);  // no replace question for a new file
}

// Ask sets AskBeforeReplacing, Answer is queued for the yes/no question, Chosen says whether a
// path comes back, and Questions counts the expected "yesno" log entries.
struct ReplaceCase {
    bool Ask;
    bool Answer;
    bool Chosen;
    size_t Questions;
};

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << (c.Ask ? "ask" : "no question") << ", answer " << (c.Answer ? "Yes" : "No");
}

class ReplaceQuestionAnswer : public ::testing::TestWithParam<ReplaceCase> {};

// A real empty tone.wav is made, so the scripted pick "tone" gains ".wav" and names an existing
// file.
TEST_P(ReplaceQuestionAnswer, DecidesTheResult)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("tone.wav");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    ScriptedDialogs dialogs;
    dialogs.Files = {dir.filePath("tone")};
    dialogs.Answers = {GetParam().Answer};
    const auto result = dialogs.SaveFile(nullptr, Request({}, "wav", {}, GetParam().Ask));
    EXPECT_EQ(result.has_value(), GetParam().Chosen);
    // Whenever a path comes back, it must be the existing file with the extension added; for
    // nullopt, value_or makes this check pass.
    EXPECT_EQ(result.value_or(existing), existing);
    ASSERT_EQ(dialogs.Log.size(), 1 + GetParam().Questions);
    if (GetParam().Questions) {
        EXPECT_EQ(dialogs.Log[1].Kind, "yesno");
        EXPECT_EQ(dialogs.Log[1].Text, "tone.wav already exists.\nDo you want to replace it?");
    }
}

// Asked and Yes keeps the path, asked and No drops it, and not asked leaves the queued No unused
// while the path is kept.
INSTANTIATE_TEST_SUITE_P(Existing, ReplaceQuestionAnswer,
                         ::testing::Values(ReplaceCase{true, true, true, 1},
                                           ReplaceCase{true, false, false, 1},
                                           ReplaceCase{false, false, true, 0}));

// Install takes ownership through the unique_ptr, and the raw pointer stays usable only until
// Install(nullptr) replaces the instance.
TEST(DialogsInstance, InstallReplacesAndNullRestoresTheQtDialogs)
{
    EXPECT_NE(dynamic_cast<QtDialogs*>(&Dialogs::Get()), nullptr);
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* raw = scripted.get();
    Dialogs::Install(std::move(scripted));
    EXPECT_EQ(&Dialogs::Get(), raw);
    Dialogs::Get().Error(nullptr, "through the instance");
    ASSERT_EQ(raw->Log.size(), 1u);
    EXPECT_EQ(raw->Log[0].Text, "through the instance");
    Dialogs::Install(nullptr);
    EXPECT_NE(dynamic_cast<QtDialogs*>(&Dialogs::Get()), nullptr);
}

// Acts on each modal window as it appears, in order, from inside its own
// event loop; nothing waits on a clock.
class ModalActions {
public:
    using Action = std::function<void(QWidget*)>;
    // A zero-interval timer fires whenever the event loop is idle, including the nested loop of a
    // modal exec, so Step runs while a box is up. The object must therefore exist before the call
    // that opens the window.
    explicit ModalActions(std::vector<Action> actions) : actions_(std::move(actions))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start(0);
    }
    // Tests assert this after the dialog call returns, so an action whose window never appeared
    // shows up as a failure.
    bool Done() const { return next_ == actions_.size(); }

private:
    // Runs at most one action per new modal window. A tick with no modal window, with the window
    // just handled and not yet closed, or with every action already run does nothing.
    void Step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_ || Done())
            return;
        last_ = modal;
        actions_[next_++](modal);
        if (Done())
            timer_.stop();
    }
    std::vector<Action> actions_;
    size_t next_ = 0;
    QPointer<QWidget> last_;  // a later window may reuse the address
    QTimer timer_;
};

// Ends a modal window that is not the expected one, so a failing test cannot hang.
void Dismiss(QWidget* w)
{
    ADD_FAILURE() << "unexpected modal window " << w->metaObject()->className();
    // done(0) ends a dialog's exec with a rejected result; any other widget is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->done(0);
    else
        w->close();
}

// Records what the pressed box showed, for checks made after exec has returned.
struct SeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
};

// The action clicks the given standard button. A window that is not a QMessageBox, or lacks that
// button, is dismissed as a failure. The seen record is captured by reference and must outlive the
// action.
ModalActions::Action Press(QMessageBox::StandardButton button, SeenBox& seen)
{
    return [button, &seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->button(button))
            return Dismiss(w);
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(button)->click();
    };
}

struct BoxCase {
    const char* Kind;
    QMessageBox::StandardButton Press;
    bool Result;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButtons Buttons;
};

// valueToKeys gives the button's key name, such as "Ok", for the test label.
void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.Kind << " pressing "
        << QMetaEnum::fromType<QMessageBox::StandardButtons>().valueToKeys(c.Press).constData();
}

class QtMessageBox : public ::testing::TestWithParam<BoxCase> {};

// The text holds a "\r", and the box must show it as a newline. For warning and error, stderr must
// carry the report under the program name, with the trailing space dropped and the second line
// indented by two spaces.
TEST_P(QtMessageBox, ShowsTheTextUnderTheApplicationTitle)
{
    const auto& c = GetParam();
    QtDialogs dialogs;
    SeenBox seen;
    ModalActions actions({Press(c.Press, seen)});
    const QString text = "Audio Out failed because: \rno device";
    bool result = true;
    const QString kind = c.Kind;
    ::testing::internal::CaptureStderr();
    if (kind == "information")
        dialogs.Information(nullptr, text);
    else if (kind == "warning")
        dialogs.Warning(nullptr, text);
    else if (kind == "error")
        dialogs.Error(nullptr, text);
    else if (kind == "okcancel")
        result = dialogs.OkCancel(nullptr, text);
    else
        result = dialogs.YesNo(nullptr, text);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(actions.Done());
    // What went wrong also reaches a terminal; questions and notes do not.
    const bool failure = kind == "warning" || kind == "error";
    // Qt's offscreen platform adds notes of its own.
    const bool shown =
        reported.find("test_platform: Audio Out failed because:\n  no device\n") != std::string::npos;
    EXPECT_EQ(shown, failure) << reported;
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(seen.Title, QApplication::applicationDisplayName());
    EXPECT_EQ(seen.Text, "Audio Out failed because: \nno device");
    EXPECT_EQ(seen.Icon, c.Icon);
    EXPECT_EQ(seen.Buttons, c.Buttons);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, QtMessageBox,
    ::testing::Values(
        BoxCase{"information", QMessageBox::Ok, true, QMessageBox::Information, QMessageBox::Ok},
        BoxCase{"warning", QMessageBox::Ok, true, QMessageBox::Warning, QMessageBox::Ok},
        BoxCase{"error", QMessageBox::Ok, true, QMessageBox::Critical, QMessageBox::Ok},
        BoxCase{"okcancel", QMessageBox::Ok, true, QMessageBox::Question,
                QMessageBox::Ok | QMessageBox::Cancel},
        BoxCase{"okcancel", QMessageBox::Cancel, false, QMessageBox::Question,
                QMessageBox::Ok | QMessageBox::Cancel},
        BoxCase{"yesno", QMessageBox::Yes, true, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
        BoxCase{"yesno", QMessageBox::No, false, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No}));

// Each button gets a fresh QtDialogs and ModalActions, so one iteration's timer never acts on
// another's box.
TEST(QtSaveQuestion, GivesTheButtonPressed)
{
    const std::pair<QMessageBox::StandardButton, SaveChoice> cases[] = {
        {QMessageBox::Save, SaveChoice::Save},
        {QMessageBox::Discard, SaveChoice::Discard},
        {QMessageBox::Cancel, SaveChoice::Cancel}};
    for (const auto& [button, choice] : cases) {
        QtDialogs dialogs;
        SeenBox seen;
        ModalActions actions({Press(button, seen)});
        const SaveChoice result = dialogs.SaveDiscardCancel(nullptr, "Save the changes?");
        ASSERT_TRUE(actions.Done());
        EXPECT_EQ(result, choice);
        EXPECT_EQ(seen.Text, "Save the changes?");
        EXPECT_EQ(seen.Buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    }
}

// Escape and the box's close put the question off, where YesNo would take
// them as No.
TEST(QtYesNoCancel, EscapeAndCloseAnswerCancel)
{
    // The escape action records the buttons itself because it bypasses Press. The close action
    // records none, so Buttons is reset before each case and checked only when something was seen.
    SeenBox seen;
    const ModalActions::Action escape = [&seen](QWidget* w) {
        seen.Buttons = qobject_cast<QMessageBox*>(w)->standardButtons();
        QTest::keyClick(w, Qt::Key_Escape);
    };
    const ModalActions::Action close = [](QWidget* w) { w->close(); };
    const std::pair<ModalActions::Action, YesNoChoice> cases[] = {
        {Press(QMessageBox::Yes, seen), YesNoChoice::Yes},
        {Press(QMessageBox::No, seen), YesNoChoice::No},
        {Press(QMessageBox::Cancel, seen), YesNoChoice::Cancel},
        {escape, YesNoChoice::Cancel},
        {close, YesNoChoice::Cancel}};
    for (const auto& [action, choice] : cases) {
        QtDialogs dialogs;
        seen.Buttons = QMessageBox::NoButton;
        ModalActions actions({action});
        const YesNoChoice result = dialogs.YesNoCancel(nullptr, "Restore them?");
        ASSERT_TRUE(actions.Done());
        EXPECT_EQ(result, choice);
        if (seen.Buttons != QMessageBox::NoButton)
            EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
}

// Where nobody can see a box: each message is one report on stderr, each
// question is reported and answered as Cancel or No, no file is chosen, and
// nothing waits (a shown box would never return here).
TEST(UnattendedDialogs, ReportOnStandardErrorAndAnswerCancel)
{
    UnattendedDialogs dialogs;
    // Each report line is prefixed with the running program's file name.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    testing::internal::CaptureStderr();
    dialogs.Information(nullptr, QStringLiteral("Told"));
    dialogs.Error(nullptr, QStringLiteral("Failed\nfile.ovs"));
    EXPECT_FALSE(dialogs.OkCancel(nullptr, QStringLiteral("Go on?")));
    EXPECT_FALSE(dialogs.YesNo(nullptr, QStringLiteral("Replace?")));
    EXPECT_EQ(dialogs.YesNoCancel(nullptr, QStringLiteral("Restore?")), YesNoChoice::Cancel);
    EXPECT_EQ(dialogs.SaveDiscardCancel(nullptr, QStringLiteral("Save?")), SaveChoice::Cancel);
    EXPECT_EQ(dialogs.OpenFile(nullptr, {}), std::nullopt);
    EXPECT_EQ(dialogs.SaveFile(nullptr, {}), std::nullopt);
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    // Each question is followed by an indented "(nobody can answer: ...)" line: OkCancel,
    // YesNoCancel and SaveDiscardCancel give Cancel, while YesNo gives No.
    EXPECT_EQ(err, program + QStringLiteral(": Told\n") + program + QStringLiteral(": Failed\n  file.ovs\n") +
                       program + QStringLiteral(": Go on?\n  (nobody can answer: Cancel)\n") + program +
                       QStringLiteral(": Replace?\n  (nobody can answer: No)\n") + program +
                       QStringLiteral(": Restore?\n  (nobody can answer: Cancel)\n") + program +
                       QStringLiteral(": Save?\n  (nobody can answer: Cancel)\n"));
}

// The report is the program name, a colon and the first line, with each later line indented by two
// spaces. Blank lines are dropped and trailing spaces trimmed, so "because: " becomes "because:".
// Empty text gives "orv:" with no trailing space.
TEST(ErrorReport, OneReportOfTheLines)
{
    const struct {
        QString text;
        QString report;
    } cases[] = {
        {"Wrong file format\n/tmp/a.orv", "orv: Wrong file format\n  /tmp/a.orv\n"},
        {"Audio Out failed because: \nDevice or resource busy\n\nOutput device: Default",
         "orv: Audio Out failed because:\n  Device or resource busy\n  Output device: Default\n"},
        {"one line", "orv: one line\n"},
        {"", "orv:\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReport("orv", c.text), c.report) << c.text.toStdString();
}

// Records the dialog's name filters first, then rejects when the name is empty, or selects the
// name and accepts otherwise.
ModalActions::Action Choose(const QString& name, QStringList& filters)
{
    return [name, &filters](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return Dismiss(w);
        filters = dialog->nameFilters();
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(name);
        static_cast<QDialog*>(dialog)->accept();
    };
}

// The folder is empty, so the typed "tone" comes back as tone.wav with no replace question.
TEST(QtFileDialogs, SaveShowsTheFiltersAndAddsTheExtension)
{
    QTemporaryDir dir;
    QtDialogs dialogs;
    QStringList filters;
    ModalActions actions({Choose("tone", filters)});
    const auto result = dialogs.SaveFile(nullptr, Request("WAVE file|*.wav", "wav", dir.path(), true));
    ASSERT_TRUE(actions.Done());
    EXPECT_EQ(filters, QStringList{"WAVE file (*.wav)"});
    EXPECT_EQ(result, dir.filePath("tone.wav"));
}

// The actions run in order: the file dialog first, then the replace box that opens after it
// closes; answering No makes SaveFile return nothing.
TEST(QtFileDialogs, SaveOverAnExistingFileAsksAndNoCancels)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("tone.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtDialogs dialogs;
    QStringList filters;
    SeenBox seen;
    ModalActions actions({Choose("tone", filters), Press(QMessageBox::No, seen)});
    const auto result = dialogs.SaveFile(nullptr, Request("WAVE file|*.wav", "wav", dir.path(), true));
    ASSERT_TRUE(actions.Done());
    EXPECT_EQ(seen.Text, "tone.wav already exists.\nDo you want to replace it?");
    EXPECT_FALSE(result);
}

// The first pick accepts presets.orv and checks both converted filters; the second pick passes an
// empty name, which rejects the dialog, so OpenFile gives nothing.
TEST(QtFileDialogs, OpenReturnsTheChosenFileOrNothing)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("presets.orv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtDialogs dialogs;
    QStringList filters;
    const FileDialogRequest request = Request("ORV Preset|*.orv|All Files|*.*", {}, dir.path());
    {
        ModalActions actions({Choose("presets.orv", filters)});
        EXPECT_EQ(dialogs.OpenFile(nullptr, request), dir.filePath("presets.orv"));
        ASSERT_TRUE(actions.Done());
        EXPECT_EQ(filters, (QStringList{"ORV Preset (*.orv)", "All Files (*)"}));
    }
    ModalActions actions({Choose(QString(), filters)});
    EXPECT_FALSE(dialogs.OpenFile(nullptr, request));
    ASSERT_TRUE(actions.Done());
}

}  // namespace
