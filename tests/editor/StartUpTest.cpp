// The editor's command line: in the window, and as a real process.
#include <gtest/gtest.h>

#include <csignal>

#include "editor/StartUp.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/OrvpenProcess.h"

namespace orv {
namespace {

const QByteArray kScript = "rem ORV Script File for Version 3.2\r\ndelay 4\r\npause \r\nend\r\n";

TEST_F(EditorTest, CommandLineNamesOneFileWhateverItsExtension) {
    const struct {
        QStringList parameters;
        int lines;
    } cases[] = {
        {{Path("my"), "script.ovs"}, 3},          // joined with one blank
        {{Path("notes.txt")}, 3},                 // the extension is not looked at
        {{Path("my"), "", "script.ovs"}, 1},      // two blanks name another file
        {{Path("missing.ovs")}, 1},
        {{}, 1},
    };
    Put("my script.ovs", kScript);
    Put("notes.txt", kScript);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.join('|').toStdString());
        form_->NewScript1->trigger();
        StartUp(*form_, c.parameters);
        EXPECT_EQ(form_->TabControl1->count(), c.lines);
        EXPECT_EQ(DeleteEntries().size(), c.lines == 1 ? 0u : 3u);
    }
    EXPECT_TRUE(dialogs_->Log.empty()) << "a missing file gets no message";
}

// A program that ends on SIGTERM cleanly has finished its start without a
// message box.
class ProcessTest : public OrvpenProcessTest {
protected:
    void Run(const QStringList& parameters) {
        StartOrvpen("offscreen", parameters);
        End(SIGTERM, 20000);
    }
};

TEST_F(ProcessTest, StartsWithAMissingFileOrAScriptAndEndsOnSigterm) {
    ASSERT_TRUE(dir_.isValid());
    QFile script(dir_.filePath("a b.ovs"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(kScript);
    script.close();
    for (const QStringList& parameters :
         {QStringList{dir_.filePath("no such.ovs")}, QStringList{dir_.filePath("a"), "b.ovs"}, QStringList{}}) {
        SCOPED_TRACE(parameters.join('|').toStdString());
        Run(parameters);
    }
}

}  // namespace
}  // namespace orv
