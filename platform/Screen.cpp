#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace orv {

namespace {

// Never flush with the screen's edge, where it reads as part of the desktop.
constexpr int kMargin = 16;

// The start that keeps [start, start + length) inside [low, high), or low
// when it cannot fit.
int Inside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

// The screen's free area less a margin and, above, room for the title bar,
// which is not known before the window is shown: three lines of text stand
// in for it (GNOME's is some 37 pixels high).
QRect FreeArea(const QScreen* screen, const QWidget* window)
{
    const int titleBar = 3 * window->fontMetrics().height();
    return screen->availableGeometry().adjusted(kMargin, kMargin + titleBar, -kMargin, -kMargin);
}

// The wanted size, or less where the area is smaller, but never less than
// the window's minimum.
void ResizeWithin(QWidget* window, QSize wanted, const QRect& area)
{
    window->resize(wanted.boundedTo(area.size()).expandedTo(window->minimumSize()));
}

}  // namespace

void CentreOnScreen(QWidget* window)
{
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void FitOnScreen(QWidget* window, QSize wanted)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    const QRect area = FreeArea(screen, window);
    ResizeWithin(window, wanted, area);
    QRect frame(QPoint(), window->size());
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void PlaceOver(QWidget* window, QWidget* owner, QSize wanted)
{
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    if (!ownerWindow || !ownerWindow->isVisible()) {
        if (wanted.isValid())
            FitOnScreen(window, wanted);
        else
            CentreOnScreen(window);
        return;
    }
    if (wanted.isValid())
        window->resize(wanted);
    else
        window->adjustSize();
    window->winId();
    if (window->windowHandle() && ownerWindow->windowHandle())
        window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
    if (const QScreen* screen = ownerWindow->screen())
        ResizeWithin(window, window->size(), FreeArea(screen, window));
    QRect frame = window->frameGeometry();
    frame.moveCenter(ownerWindow->frameGeometry().center());
    if (const QScreen* screen = ownerWindow->screen()) {
        const QRect area = screen->availableGeometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
        frame.moveTo(Inside(frame.left(), frame.width(), area.left(), area.right() + 1),
                     Inside(frame.top(), frame.height(), area.top(), area.bottom() + 1));
    }
    window->move(frame.topLeft());
}

}  // namespace orv
