#pragma once
// Controls built the same way in both programs' windows.
#include <QComboBox>
#include <QLineEdit>
#include <QSizePolicy>
#include <QStringList>

#include <functional>

namespace orv {

// A main window that can be minimised and closed but not resized or
// maximised; its layout fixes the size.
inline constexpr Qt::WindowFlags kFixedWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                                     Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// An edit wide enough for the given number of digits.
QLineEdit* NewEdit(const char* text, int digits, QWidget* parent);

// A drop-down list holding the items.
QComboBox* NewList(const QStringList& items, QWidget* parent);
// A drop-down list that refill fills anew each time it opens, so that it
// shows what there is when a person looks, with nothing to watch meanwhile.
QComboBox* NewFreshList(std::function<void()> refill, QWidget* parent);

// The items of a waveform list, in code order.
QStringList WaveFormItems();

// Selects the item; an index outside the list leaves no item selected.
void SelectListIndex(QComboBox* list, int index);

// A widget kept in the layout while hidden, so a fixed-size window has room
// for it when it is shown.
template <typename W>
W* Reserved(W* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
    return widget;
}

}  // namespace orv
