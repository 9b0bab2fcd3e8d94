/*
 * Finds a shipped file beside the executable, then in the installed share folder.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramFile(const QString& name)
{
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString beside = dir.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    // From /opt/x/bin, "ORV.html" gives /opt/x/share/orvana/ORV.html after cleanPath.
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral("../share/orvana/") + name));
    return QFileInfo::exists(installed) ? installed : beside;
}
