#pragma once
// Small controls the generator window needs beyond the stock widgets.
#include <QColor>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "platform/UserTabBar.h"

namespace orv {

// A plain rectangle filled with its colour; it may hold child widgets.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QColor color, QWidget* parent = nullptr);
    QColor Color() const { return color_; }
    void SetColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A tab widget that tells a page switch made by the user (mouse, wheel or
// keyboard) apart from one made by code: only the first emits UserChange.
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

signals:
    void UserChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    UserTabBar* bar_;
    bool userSwitch_ = false;
};

// A memory button keeps its caption whole in text() but never widens the
// window for it: it asks for room for a name as long as the examples'
// longest and needs room for "Memory 4"; a longer caption is elided and
// shown whole in the tooltip, before the button's own tip.
class TMemoryButton : public QPushButton {
    Q_OBJECT
public:
    TMemoryButton(const QString& caption, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The caption as painted, and the tooltip the button shows.
    QString ShownCaption() const;
    QString ShownToolTip() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QSize SizeFor(const QString& caption) const;
    int CaptionWidth() const;
};

}  // namespace orv
