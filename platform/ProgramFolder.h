#pragma once

#include <QString>

// A file that ships with the programs: beside the program in the build tree,
// else in ../share/orvana relative to it (the installed layout). When the file
// is in neither, the name beside the program is returned, so that a message
// names the place a user would look first.
QString ProgramFile(const QString& name);
