#pragma once
// What the editor's command line asks for.
#include <QStringList>

namespace orv {

class TMainForm;

// The parameters joined with single blanks name one file (an unquoted path
// with blanks still works). When a file of that name exists, whatever its
// extension, it replaces the window's lines; a name that names nothing
// leaves the plain window without a message.
void StartUp(TMainForm& form, const QStringList& parameters);

}  // namespace orv
