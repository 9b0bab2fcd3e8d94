// The editor's Help menu: the help at the scripts' topic, and an About box
// with the same facts as the generator's.
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "editor/EditorAboutBox.h"
#include "platform/Help.h"
#include "remote/Protocol.h"
#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

TEST_F(EditorTest, F1OpensTheHelpAndAboutShowsVersionAndLicence)
{
    QTest::keyClick(form_.get(), Qt::Key_F1);
    EXPECT_EQ(ShownHelpTopic(), "IDH_4");

    form_->About2->trigger();
    auto* box = form_->findChild<TEditorAboutBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->ProductName->text(), "Orvana");
    EXPECT_EQ(box->Version->text(), QStringLiteral("Version ") + QString::fromLatin1(kVersion));
    EXPECT_TRUE(box->Licence->text().contains("GPL-3.0-or-later"));
    EXPECT_FALSE(box->ProgramIcon->pixmap().isNull());
    box->HelpButton->click();
    EXPECT_EQ(ShownHelpTopic(), "IDH_3");
    box->OKButton->click();
    EXPECT_FALSE(box->isVisible());
}

}  // namespace
}  // namespace orv
