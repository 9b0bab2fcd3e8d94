#pragma once
// Whether a started program has its SIGTERM handler in place yet: the
// programs install it once their start is over.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

namespace orv::test {

inline bool CatchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

}  // namespace orv::test
