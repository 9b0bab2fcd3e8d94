#include "generator/window/Controls.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace orv {

TShape::TShape(QColor color, QWidget* parent) : QWidget(parent), color_(color) {}

void TShape::SetColor(QColor color)
{
    color_ = color;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color_);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent), bar_(new UserTabBar(this))
{
    setTabBar(bar_);
    // Both captions are always shown whole; the page widens to fit them.
    bar_->setUsesScrollButtons(false);
    bar_->setElideMode(Qt::ElideNone);
    // The bar reports before the tab widget has turned its page, so the
    // report waits for the page.
    connect(bar_, &UserTabBar::UserChange, this, [this] { userSwitch_ = true; });
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (!userSwitch_)
            return;
        userSwitch_ = false;
        emit UserChange();
    });
}

void TPageControl::keyPressEvent(QKeyEvent* event)
{
    bar_->BeginUser();
    QTabWidget::keyPressEvent(event);
    bar_->EndUser();
}

TMemoryButton::TMemoryButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

QSize TMemoryButton::SizeFor(const QString& caption) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = caption;
    const QSize text(fontMetrics().horizontalAdvance(option.text), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

QSize TMemoryButton::sizeHint() const
{
    return SizeFor(QStringLiteral("Log Sweep 20-20k"));
}

QSize TMemoryButton::minimumSizeHint() const
{
    return SizeFor(QStringLiteral("Memory 4"));
}

int TMemoryButton::CaptionWidth() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
}

QString TMemoryButton::ShownCaption() const
{
    // No glyph is narrower than a pixel, so a prefix one longer than the
    // width elides as the whole caption would; a caption of megabytes is
    // never laid out whole.
    const int width = CaptionWidth();
    return fontMetrics().elidedText(text().left(std::max(width, 0) + 1), Qt::ElideRight, width);
}

QString TMemoryButton::ShownToolTip() const
{
    if (ShownCaption() == text())
        return toolTip();
    // The tip shows a long name whole, but not megabytes of it.
    constexpr qsizetype kLongest = 1000;
    const QString name = text().size() > kLongest ? text().left(kLongest) + QChar(0x2026) : text();
    return name + QLatin1Char('\n') + toolTip();
}

bool TMemoryButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), ShownToolTip(), this);
        return true;
    }
    return QPushButton::event(event);
}

void TMemoryButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = ShownCaption();
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace orv
