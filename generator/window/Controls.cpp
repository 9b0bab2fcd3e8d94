#include "generator/window/Controls.h"

#include <QPainter>

namespace orv {

TShape::TShape(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

void TShape::SetColor(QColor color) {
    color_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), bar_(new UserTabBar(this)) {
    setTabBar(bar_);
    // Both captions are always shown whole; the page widens to fit them.
    bar_->setUsesScrollButtons(false);
    bar_->setElideMode(Qt::ElideNone);
    // The bar reports before the tab widget has turned its page, so the
    // report waits for the page.
    connect(bar_, &UserTabBar::UserChange, this, [this] { userSwitch_ = true; });
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (!userSwitch_) return;
        userSwitch_ = false;
        emit UserChange();
    });
}

void TPageControl::keyPressEvent(QKeyEvent* event) {
    bar_->BeginUser();
    QTabWidget::keyPressEvent(event);
    bar_->EndUser();
}

}  // namespace orv
