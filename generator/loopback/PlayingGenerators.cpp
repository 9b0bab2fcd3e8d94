/*
 * Finds a generator of this user, other than this process's own, that is running and whose
 * controls pick the given output, and explains the clash. Each generator named on the session bus
 * is read in turn: Running, then the WaveDevice item in Controls. The item is mapped through
 * outputNames and compared with the output. Without a bus or a generator list the answer is
 * nothing. A generator whose replies fail or do not fit is skipped.
 */
#include "generator/loopback/PlayingGenerators.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QMap>

#include "remote/GeneratorBus.h"

namespace orv::measure {

std::optional<std::string> GeneratorPlayingInto(const std::string& output,
                                                const std::vector<std::string>& outputNames, int64_t ownPid)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    const remote::Reply listed = remote::ListGenerators(bus);
    if (!listed.Ok())
        return std::nullopt;
    for (const QString& name : listed.Value.toStringList()) {
        if (name == remote::GeneratorName(ownPid))
            continue;
        const remote::Reply running = remote::ReadProperty(bus, name, QStringLiteral("Running"));
        if (!running.Ok() || !running.Value.toBool())
            continue;
        const remote::Reply controls = remote::ReadProperty(bus, name, QStringLiteral("Controls"));
        if (!controls.Ok())
            continue;
        // Item 0 of a generator's list is the default output.
        bool number = false;
        const int item = qdbus_cast<QMap<QString, QString>>(controls.Value)
                             .value(QStringLiteral("WaveDevice"))
                             .toInt(&number);
        // Item 0 is the default, shown by an empty name; item k is outputNames[k-1], so the
        // highest valid item equals the number of names. With two names, item 2 gives
        // outputNames[1] and item 3 is skipped.
        if (!number || item < 0 || item > static_cast<int>(outputNames.size()))
            continue;
        const std::string device = item == 0 ? std::string() : outputNames[static_cast<size_t>(item - 1)];
        if (device != output)
            continue;
        const remote::Reply pid = remote::OwnerPid(bus, name);
        // Names the owner's process id when the bus gives it, and otherwise the generator's bus
        // name.
        const std::string who = pid.Ok() ? "the generator of process " + std::to_string(pid.Value.toUInt())
                                         : "the generator " + name.toStdString();
        return (output.empty() ? std::string("the default output") : "the output \"" + output + "\"") +
               " is in use by " + who + "; turn it OFF to measure";
    }
    return std::nullopt;
}

}  // namespace orv::measure
