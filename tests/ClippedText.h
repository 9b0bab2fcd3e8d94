#pragma once
// Whether a window shows every caption whole under the font in use.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <string>
#include <vector>

namespace orv::test {

// The labels, buttons, check boxes and group boxes shown in the window
// that are smaller than their text needs, each with the room it has and
// the room it needs.
inline std::vector<std::string> ClippedTexts(QWidget* window)
{
    window->show();
    QApplication::processEvents();
    std::vector<std::string> clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        QString text;
        QSize needs;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap())
                continue;  // a wrapped text takes the width it is given
            text = label->text();
            needs = label->sizeHint();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            needs = button->sizeHint();
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            text = group->title();
            needs = QSize(group->minimumSizeHint().width(), 0);
        }
        if (text.isEmpty())
            continue;
        if (w->width() < needs.width() || w->height() < needs.height())
            clipped.push_back(text.toStdString() + ": " + std::to_string(w->width()) + "x" +
                              std::to_string(w->height()) + " < " + std::to_string(needs.width()) + "x" +
                              std::to_string(needs.height()));
    }
    return clipped;
}

}  // namespace orv::test
