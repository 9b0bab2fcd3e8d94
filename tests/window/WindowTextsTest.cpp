// Every caption of the generator's windows is shown whole under the
// default font: the windows do not resize, so their layouts must make room.
#include <QCheckBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "generator/script/ScriptPopup.h"
#include "generator/window/WaitForm.h"
#include "tests/ClippedText.h"
#include "tests/window/WindowFixture.h"

namespace orv {
namespace {

TEST_F(GeneratorTest, NoWindowClipsItsTexts)
{
    Create();
    // Both pages, and the stereo modulation columns shown.
    gen_->mono->setChecked(false);
    gen_->ModulationOn->setChecked(true);
    for (int page = 0; page < gen_->SignalType->count(); ++page) {
        gen_->SignalType->setCurrentIndex(page);
        EXPECT_EQ(test::ClippedTexts(gen_.get()), std::vector<std::string>{}) << "page " << page;
    }
    TWaitForm wait(*gen_);
    TScriptPopup script(gen_->ScriptControls());
    script.Label1->setText(QStringLiteral("Line 100: sweep"));
    for (QWidget* window :
         std::initializer_list<QWidget*>{settings_.get(), popup_.get(), about_.get(), &wait, &script}) {
        EXPECT_EQ(test::ClippedTexts(window), std::vector<std::string>{})
            << window->metaObject()->className();
        window->hide();
    }
}

}  // namespace
}  // namespace orv
