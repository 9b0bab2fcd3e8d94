#pragma once
// The editor's About window: its icon, the product, version and licence,
// Help and OK.
#include <QDialog>

class QLabel;
class QPushButton;

namespace orv {

class TEditorAboutBox : public QDialog {
    Q_OBJECT
public:
    TEditorAboutBox(const QString& helpFile, QWidget* parent);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Licence;
    QPushButton* HelpButton;
    QPushButton* OKButton;

    void HelpButtonClick();

private:
    QString helpFile_;
};

}  // namespace orv
