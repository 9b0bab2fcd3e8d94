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
int Inside(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

}  // namespace

void CentreOnScreen(QWidget* window) {
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void PlaceOver(QWidget* window, QWidget* owner) {
    QWidget* ownerWindow = owner ? owner->window() : nullptr;
    if (!ownerWindow || !ownerWindow->isVisible()) {
        CentreOnScreen(window);
        return;
    }
    window->adjustSize();
    window->winId();
    if (window->windowHandle() && ownerWindow->windowHandle())
        window->windowHandle()->setTransientParent(ownerWindow->windowHandle());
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
