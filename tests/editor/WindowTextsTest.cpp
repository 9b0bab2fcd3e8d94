// Every caption of the editor window is shown whole under the default font,
// whichever groups the line's command shows.
#include <QCheckBox>

#include <gtest/gtest.h>

#include "tests/ClippedText.h"
#include "tests/editor/EditorFixture.h"

namespace orv {
namespace {

TEST_F(EditorTest, NoCommandClipsATextOfTheWindow)
{
    form_->mono->click();
    form_->ModulationOn->click();
    for (int command = 0; command < form_->Command->count(); ++command) {
        Choose(form_->Command, command);
        EXPECT_EQ(test::ClippedTexts(form_.get()), std::vector<std::string>{}) << "command " << command;
    }
    for (int i = 0; i < 20; ++i)
        PressF3();
    EXPECT_EQ(test::ClippedTexts(form_.get()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orv
