#include "remote/SyncStart.h"

#include <QStringList>

#include <chrono>

namespace orv::remote {

bool SwitchesInStep(int32_t number) {
    return number == kMsgOn || number == kMsgPause;
}

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

BroadcastResult SynchronisedBroadcast(const QDBusConnection& bus, int32_t number) {
    if (!SwitchesInStep(number)) return Broadcast(bus, number, 0, 0);
    BroadcastResult result;
    const Reply names = ListGenerators(bus);
    if (!names.Ok()) {
        result.Error = names.Error;
        return result;
    }
    result.Listed = true;
    QStringList prepared, plain;
    for (const QString& name : names.Value.toStringList()) {
        const Reply title = ReadProperty(bus, name, QStringLiteral("Title"));
        if (!title.Ok() || !TitleMatches(title.Value.toString())) {
            result.PassedOver << name;
            continue;
        }
        // A generator that cannot prepare (an older one) takes the plain message.
        const Reply ready =
            CallGenerator(bus, name, QString::fromLatin1(kPrepareMethod), {QVariant(number)});
        if (ready.Ok() && ready.Value.toBool())
            prepared << name;
        else
            plain << name;
    }
    const int64_t at = MonotonicNs() + kSwitchLeadNs + kSwitchLeadPerGeneratorNs * prepared.size();
    for (const QString& name : prepared) {
        const Reply released = CallGenerator(bus, name, QString::fromLatin1(kReleaseMethod),
                                             {QVariant(number), QVariant(qlonglong{at})});
        if (released.Ok())
            result.Reached << name;
        else
            result.Failed << name + QStringLiteral(": ") + released.Error;
    }
    for (const QString& name : plain) {
        const Reply sent = SendMessage(bus, name, number, 0, 0);
        if (sent.Ok())
            result.Reached << name;
        else
            result.Failed << name + QStringLiteral(": ") + sent.Error;
    }
    return result;
}

}  // namespace orv::remote
