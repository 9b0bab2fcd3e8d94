#include "editor/StartUp.h"

#include <QFileInfo>

#include "editor/MainForm.h"

namespace orv {

void StartUp(TMainForm& form, const QStringList& parameters) {
    const QString name = parameters.join(QLatin1Char(' '));
    if (!name.isEmpty() && QFileInfo::exists(name)) (void)form.LoadScript(name, true);
}

}  // namespace orv
