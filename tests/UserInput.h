#pragma once
// Typing and choosing as a user would, for the window tests.
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace orv::test {

// Replaces the edit's text by typing; the focus stays in the edit.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, text);
}

// The user's choice in a drop-down list, which runs its change handler.
inline void Choose(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

}  // namespace orv::test
