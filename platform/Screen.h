#pragma once
// Window placement the desktop does not do for us.
#include <QSize>

class QWidget;

namespace orv {

// Sizes the window to its contents and puts it in the middle of the
// primary screen.
void CentreOnScreen(QWidget* window);

// Sizes the window to its contents (or to wanted, when given), never larger
// than the screen's free area, makes it a dialog of the owner's window (kept
// above it by the desktop) and puts it over the middle of that window, a
// margin inside the screen's free area. An owner not shown leaves it in the
// middle of the screen.
void PlaceOver(QWidget* window, QWidget* owner, QSize wanted = QSize());

// Sizes the window to wanted, or smaller where the primary screen's free
// area (less a margin and a title bar) is smaller, and puts it in the middle
// of that area.
void FitOnScreen(QWidget* window, QSize wanted);

}  // namespace orv
