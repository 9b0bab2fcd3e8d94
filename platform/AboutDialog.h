#pragma once
// What the programs' About windows share: the icon, the product, what the
// program is, version, copyright and licence, Help (F1 too) and OK.
#include <QDialog>
#include <QString>

class QLabel;
class QPixmap;
class QPushButton;

namespace orv {

class AboutDialog : public QDialog {
public:
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Licence = nullptr;
    QPushButton* HelpButton = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    using QDialog::QDialog;
    // Lays the window out; `program` is a line under the product's name, or
    // empty. Help and F1 call HelpButtonClick.
    void Fill(const QPixmap& icon, const QString& program, const QString& version);
    virtual void HelpButtonClick() = 0;
};

}  // namespace orv
