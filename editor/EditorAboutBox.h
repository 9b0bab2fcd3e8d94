#pragma once
// The editor's About window.
#include <QString>

#include "platform/AboutDialog.h"

namespace orv {

class TEditorAboutBox : public AboutDialog {
    Q_OBJECT
public:
    TEditorAboutBox(const QString& helpFile, QWidget* parent);

    void HelpButtonClick() override;

private:
    QString helpFile_;
};

}  // namespace orv
