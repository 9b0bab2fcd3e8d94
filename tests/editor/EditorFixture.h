#pragma once
// The editor window with scripted dialogs and a folder for script files.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/UserInput.h"

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << testing::PrintToString(bytes.toStdString());
}

namespace orv {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files_.isValid());
        auto dialogs = std::make_unique<ScriptedDialogs>();
        dialogs_ = dialogs.get();
        Dialogs::Install(std::move(dialogs));
        form_ = std::make_unique<TMainForm>();
        form_->show();
        QApplication::setActiveWindow(form_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), 2000));
    }

    void TearDown() override
    {
        form_.reset();
        Dialogs::Install(nullptr);
    }

    // Replaces the edit's text by typing; the focus stays in the edit.
    static void TypeInto(QLineEdit* edit, const QString& text) { test::TypeInto(edit, text); }

    static void Choose(QComboBox* list, int index) { test::Choose(list, index); }

    void ClickTab(int index)
    {
        QTabBar* tabs = form_->TabControl1;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }

    void PressF3() { QTest::keyClick(form_.get(), Qt::Key_F3); }

    std::vector<std::string> TabLabels() const
    {
        std::vector<std::string> labels;
        for (int i = 0; i < form_->TabControl1->count(); ++i)
            labels.push_back(form_->TabControl1->tabText(i).toStdString());
        return labels;
    }

    std::vector<std::string> DeleteEntries() const
    {
        std::vector<std::string> labels;
        for (QAction* a : form_->DeleteLine1->actions())
            labels.push_back(a->text().toStdString());
        return labels;
    }

    std::vector<std::string> Messages(const char* kind) const
    {
        std::vector<std::string> texts;
        for (const auto& shown : dialogs_->Log)
            if (shown.Kind == QLatin1String(kind))
                texts.push_back(shown.Text.toStdString());
        return texts;
    }

    QString Path(const char* name) const { return files_.filePath(QString::fromLatin1(name)); }

    QString Put(const char* name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void Open(const QString& path)
    {
        dialogs_->Files.push_back(path);
        form_->OpenScript1->trigger();
    }

    void Append(const QString& path)
    {
        dialogs_->Files.push_back(path);
        form_->AppendScript1->trigger();
    }

    void Save(const QString& typed)
    {
        dialogs_->Files.push_back(typed);
        form_->SaveScript1->trigger();
    }

    QTemporaryDir files_;
    ScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<TMainForm> form_;
};

}  // namespace orv
