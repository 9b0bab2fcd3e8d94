/*
 * Joins the command-line parameters into one script name and loads it when that name is not empty.
 */
#include "editor/StartUp.h"

#include "editor/MainForm.h"

namespace orv {

void StartUp(TMainForm& form, const QStringList& parameters)
{
    const QString name = parameters.join(QLatin1Char(' '));
    if (!name.isEmpty())
        (void)form.LoadScript(name, true);
}

}  // namespace orv
