#pragma once
// The About window: program icon, product name, version, copyright and
// licence, Help and OK.
#include <QString>

#include "platform/AboutDialog.h"

namespace orv {

class TGenerator;

class TAboutBox : public AboutDialog {
    Q_OBJECT
public:
    explicit TAboutBox(TGenerator& generator);
    ~TAboutBox() override;

    QString HelpFile;

    void HelpButtonClick() override;
    void OKButtonClick();

private:
    TGenerator& generator_;
};

}  // namespace orv
