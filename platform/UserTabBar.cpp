/*
 * Counts, in userDepth_, how deep the code is inside an input handler or a BeginUser/EndUser pair.
 * UserChange is emitted only while that count is above zero. The counter lets those sections nest.
 */
#include "platform/UserTabBar.h"

namespace orv {

UserTabBar::UserTabBar(QWidget* parent) : QTabBar(parent)
{
    connect(this, &QTabBar::currentChanged, this, [this](int to) {
        // shown_ follows every change, those made by code included, so the next user switch
        // reports the tab it really leaves.
        const int from = shown_;
        shown_ = to;
        if (userDepth_ > 0)
            emit UserChange(from, to);
    });
}

void UserTabBar::mousePressEvent(QMouseEvent* event)
{
    BeginUser();
    QTabBar::mousePressEvent(event);
    EndUser();
}

void UserTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    BeginUser();
    QTabBar::mouseReleaseEvent(event);
    EndUser();
}

void UserTabBar::keyPressEvent(QKeyEvent* event)
{
    BeginUser();
    QTabBar::keyPressEvent(event);
    EndUser();
}

void UserTabBar::wheelEvent(QWheelEvent* event)
{
    BeginUser();
    QTabBar::wheelEvent(event);
    EndUser();
}

}  // namespace orv
