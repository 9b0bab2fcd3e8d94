#pragma once
// A tab bar that tells a switch made by the user (mouse, wheel or keyboard)
// apart from one made by code: only the first emits UserChange, with the tab
// it leaves. Handlers that must not run on setCurrentIndex hang on it.
#include <QTabBar>

namespace orv {

class UserTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit UserTabBar(QWidget* parent = nullptr);

    // For owners that take keys of their own (Ctrl+Tab on a tab widget):
    // what runs between the two counts as the user's doing.
    void BeginUser() { ++userDepth_; }
    void EndUser() { --userDepth_; }

signals:
    void UserChange(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int shown_ = -1;
    int userDepth_ = 0;
};

}  // namespace orv
