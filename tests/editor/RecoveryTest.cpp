// A changed script that a signal ended the editor with is kept, and the
// next start offers it back: in the folder, in the window, and through a
// real orvpen ended by a real signal.
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "editor/Recovery.h"
#include "tests/VncKeyboard.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/OrvpenProcess.h"

namespace orv {
namespace {

const QByteArray kScript = "rem ORV Script File for Version 3.2\r\ndelay 7\r\nend\r\n";

// Sets an environment variable for the test's life, or unsets it.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Recovery, TheFolderFollowsXdgStateHome)
{
    const struct {
        const char* state;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/state", "/home/u", "/state/orvana/recovery"},
        {"relative", "/home/u", "/home/u/.local/state/orvana/recovery"},
        {nullptr, "/home/u", "/home/u/.local/state/orvana/recovery"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Environment state("XDG_STATE_HOME", c.state);
        Environment home("HOME", c.home);
        EXPECT_EQ(editor::RecoveryFolder(), c.folder);
    }
}

// Planted as an editor ended by a signal leaves it, `age` seconds ago.
void Plant(const QString& folder, const char* base, const QByteArray& name, int age)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = folder + "/" + base + ".ovs";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kScript);
    file.close();
    if (!name.isEmpty()) {
        QFile named(folder + "/" + base + ".name");
        ASSERT_TRUE(named.open(QIODevice::WriteOnly));
        named.write(name);
    }
    const time_t when = ::time(nullptr) - age;
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(script).constData(), &times), 0);
}

TEST(Recovery, KeptForItsUserAndOfferedOldestFirst)
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath("state/orvana/recovery").toStdString();
    ASSERT_TRUE(editor::KeepRecovery(folder, kScript.toStdString(), "/home/u/a b.ovs").Ok);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Plant(QString::fromStdString(folder), "older", {}, 60);

    std::optional<editor::Recovery> first = editor::OldestRecovery(folder);
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(QString::fromStdString(first->path)).fileName(), "older.ovs");
    EXPECT_EQ(first->fileName, "");
    editor::RemoveRecovery(*first);
    const std::optional<editor::Recovery> second = editor::OldestRecovery(folder);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileName, "/home/u/a b.ovs");
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(second->path, bytes).Ok);
    EXPECT_EQ(bytes, kScript.toStdString());
    editor::RemoveRecovery(*second);
    EXPECT_FALSE(editor::OldestRecovery(folder));
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty());
}

// Restored from another folder, Save must propose the file the script came
// from, not one of that name in the folder of the start.
TEST(Recovery, TheNameIsKeptAbsoluteAndARelativeOneIsNotTrusted)
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath("recovery").toStdString();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const FileResult kept = editor::KeepRecovery(folder, kScript.toStdString(), "my.ovs");
    ASSERT_TRUE(QDir::setCurrent(before));
    ASSERT_TRUE(kept.Ok) << kept.ErrorText;
    std::optional<editor::Recovery> recovery = editor::OldestRecovery(folder);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->fileName, QFile::encodeName(dir.filePath("my.ovs")).toStdString());
    editor::RemoveRecovery(*recovery);

    // As an earlier version kept it: the folder it meant is unknown.
    Plant(QString::fromStdString(folder), "1-1", "my.ovs", 0);
    recovery = editor::OldestRecovery(folder);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->fileName, "");
}

// A folder that cannot take the script says why and is left as it was: no
// name without its script.
TEST(Recovery, AScriptThatCannotBeKeptLeavesNothing)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* what;
        QString folder;
        rlim_t largestFile;
        const char* error;
    } cases[] = {
        {"under a file", dir.filePath("file/orvana/recovery"), RLIM_INFINITY, "Not a directory"},
        // Room for the name, not for the script: a folder that fills up.
        {"full", dir.filePath("recovery"), 20, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = QFile::encodeName(c.folder).toStdString();
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit small = before;
        small.rlim_cur = std::min(c.largestFile, before.rlim_max);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const FileResult kept = editor::KeepRecovery(folder, kScript.toStdString(), "/home/u/my.ovs");
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(kept.Ok);
        EXPECT_EQ(kept.ErrorText, c.error);
        EXPECT_EQ(QDir(c.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{});
        EXPECT_FALSE(editor::OldestRecovery(folder));
    }
}

class RecoveryOfferTest : public EditorTest {
protected:
    QString Folder() const { return Path("state/orvana/recovery"); }
    Environment state_{"XDG_STATE_HOME", Path("state").toLocal8Bit().constData()};
};

const QString kQuestion =
    "The editor was ended before the changes to my.ovs were saved. Restore them?\n"
    "No discards them; Cancel keeps them for the next start.";

TEST_F(RecoveryOfferTest, YesRestoresTheChangedScriptAndNoDiscardsIt)
{
    form_->OfferRecovery();
    EXPECT_TRUE(dialogs_->Log.empty()) << "nothing kept, nothing asked";

    Plant(Folder(), "1-1", Path("my.ovs").toUtf8(), 0);
    dialogs_->YesNoChoices.push_back(YesNoChoice::No);
    form_->OfferRecovery();
    EXPECT_EQ(Messages("yesnocancel"), std::vector<std::string>{kQuestion.toStdString()});
    EXPECT_EQ(form_->ScriptLines.Count(), 1u) << "the window is as it was";
    EXPECT_FALSE(form_->Modified());
    EXPECT_TRUE(QDir(Folder()).isEmpty());

    Plant(Folder(), "1-2", Path("my.ovs").toUtf8(), 0);
    dialogs_->YesNoChoices.push_back(YesNoChoice::Yes);
    form_->OfferRecovery();
    EXPECT_EQ(form_->ScriptLines.Count(), 2u);
    EXPECT_EQ(form_->windowTitle(), "*my.ovs - Orvana Script Editor") << "restored and still unsaved";
    EXPECT_TRUE(QDir(Folder()).isEmpty());
    Save(Path("my.ovs"));
    EXPECT_EQ(Contents(Path("my.ovs")), kScript);
}

// Cancel stands for Escape and the box's close too (QtYesNoCancel shows
// that): the script is offered again at the next start.
TEST_F(RecoveryOfferTest, CancelKeepsTheScriptForTheNextStart)
{
    Plant(Folder(), "1-1", Path("my.ovs").toUtf8(), 0);
    dialogs_->YesNoChoices = {YesNoChoice::Cancel, YesNoChoice::Cancel};
    form_->OfferRecovery();
    form_->OfferRecovery();
    EXPECT_EQ(Messages("yesnocancel"), std::vector<std::string>(2, kQuestion.toStdString()));
    EXPECT_EQ(form_->ScriptLines.Count(), 1u) << "the window is as it was";
    EXPECT_FALSE(form_->Modified());
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files, QDir::Name), (QStringList{"1-1.name", "1-1.ovs"}));
}

// The real program on Qt's VNC platform, so that a key can answer its
// question; ended by real signals.
class RecoveryProcessTest : public OrvpenProcessTest {
protected:
    void Start()
    {
        port_ = test::VncKeyboard::FreePort();
        ASSERT_GT(port_, 0);
        StartOrvpen(QStringLiteral("vnc:size=800x600:port=%1").arg(port_), {});
        ASSERT_TRUE(keyboard_.Connect(port_, 20000));
    }

    QStringList Kept() const { return QDir(Folder()).entryList(QDir::Files, QDir::Name); }
    QString Folder() const { return dir_.filePath("state/orvana/recovery"); }

    int port_ = -1;
    test::VncKeyboard keyboard_;
};

TEST_F(RecoveryProcessTest, ASignalKeepsTheChangedScriptForTheNextStart)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // A signal while the question is open answers nothing: the kept
        // script waits.
        Plant(Folder(), "1-1", "/home/u/my.ovs", 0);
        Start();
        End(signal, 10000);
        EXPECT_EQ(Kept(), (QStringList{"1-1.name", "1-1.ovs"}));

        // Return restores it: the window holds a changed script again, and
        // the signal keeps it under a new name.
        Start();
        for (int i = 0; i < 100 && QFile::exists(Folder() + "/1-1.ovs"); ++i) {
            ASSERT_TRUE(keyboard_.Press(0xFF0D));
            QThread::msleep(100);
        }
        ASSERT_FALSE(QFile::exists(Folder() + "/1-1.ovs")) << "the question was not answered";
        End(signal, 10000);
        const QStringList kept = Kept();
        ASSERT_EQ(kept.size(), 2) << kept.join(' ').toStdString();
        const QString base = Folder() + "/" + QFileInfo(kept[0]).completeBaseName();
        QFile script(base + ".ovs");
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        EXPECT_EQ(script.readAll(), kScript);
        QFile name(base + ".name");
        ASSERT_TRUE(name.open(QIODevice::ReadOnly));
        EXPECT_EQ(name.readAll(), "/home/u/my.ovs");
        QDir(Folder()).removeRecursively();
    }
}

// Where the changed script cannot be kept, the program says where and why
// and ends with status 1, and leaves no name without its script.
TEST_F(RecoveryProcessTest, AScriptThatCannotBeKeptIsSaidWithStatus1)
{
    const struct {
        const char* what;
        bool underAFile;
        rlim_t largestFile;
        const char* error;
    } cases[] = {
        {"under a file", true, RLIM_INFINITY, "Not a directory"},
        // Room for the name, not for the script: a folder that fills up.
        {"full", false, 20, "File too large"},
    };
    readErrors_ = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rlim_t largest = c.largestFile;
        process_.setChildProcessModifier([largest] {
            struct rlimit limit {};
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
                return;
            limit.rlim_cur = std::min(largest, limit.rlim_max);
            std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        // Return restores a kept script, so the window holds a changed one.
        Plant(Folder(), "1-1", "/home/u/my.ovs", 0);
        Start();
        for (int i = 0; i < 100 && QFile::exists(Folder() + "/1-1.ovs"); ++i) {
            ASSERT_TRUE(keyboard_.Press(0xFF0D));
            QThread::msleep(100);
        }
        ASSERT_FALSE(QFile::exists(Folder() + "/1-1.ovs")) << "the question was not answered";
        const QString state = dir_.filePath("state/orvana");
        if (c.underAFile) {
            ASSERT_TRUE(QDir(state).removeRecursively());
            QFile file(state);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        End(SIGTERM, 10000, 1);
        EXPECT_TRUE(process_.readAllStandardError().contains(
            "orvpen: the changed script could not be kept in " + QFile::encodeName(Folder()) +
            " for the next start: " + c.error + "\n"));
        EXPECT_EQ(Kept(), QStringList{});
        ASSERT_TRUE(QFile::remove(state) || QDir(state).removeRecursively());
    }
}

}  // namespace
}  // namespace orv
