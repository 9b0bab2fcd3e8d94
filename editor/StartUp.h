#pragma once
// What the editor's command line asks for.
#include <QStringList>

namespace orv {

class TMainForm;

// The parameters joined with single blanks name one file (an unquoted path
// with blanks still works). A script of that name, whatever its extension,
// replaces the window's lines; a name that names no readable script leaves
// the plain window and says so, with the name.
void StartUp(TMainForm& form, const QStringList& parameters);

}  // namespace orv
