#include "remote/SyncStart.h"

#include <QStringList>

#include <algorithm>
#include <chrono>

namespace orv::remote {

namespace {

// The line a failure leaves in the report, as Broadcast words it.
QString FailureLine(const QString& name, const Reply& reply) {
    return name + QStringLiteral(": ") + reply.Error +
           (reply.Late ? QStringLiteral("; it may still carry the message out") : QString());
}

}  // namespace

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
    int64_t slowestAnswer = 0;
    for (const QString& name : names.Value.toStringList()) {
        // Titles and late answers are judged as Broadcast judges them.
        const int64_t asked = MonotonicNs();
        const Reply title = ReadProperty(bus, name, QStringLiteral("Title"));
        const int64_t answer = MonotonicNs() - asked;
        if (title.Late) {
            result.Failed << name + QStringLiteral(": ") + title.Error +
                                 QStringLiteral("; the message was not sent");
            continue;
        }
        if (!title.Ok() || !TitleMatches(title.Value.toString())) {
            result.PassedOver << name;
            continue;
        }
        // A generator that does not know the first step (an older one, or
        // another program's window) takes the plain message; one that does
        // not answer in time is reported and holds nobody: its held start
        // plays by itself.
        const Reply ready =
            CallGenerator(bus, name, QString::fromLatin1(kPrepareMethod), {QVariant(number)});
        if (ready.Late)
            result.Failed << FailureLine(name, ready);
        else if (ready.Ok() && ready.Value.toBool()) {
            prepared << name;
            slowestAnswer = std::max(slowestAnswer, answer);
        }
        else
            plain << name;
    }
    // Every release must arrive before the switch time; a busy machine
    // answers slowly, and the time each title took to come says how slowly.
    const int64_t perGenerator = std::max(kSwitchLeadPerGeneratorNs, kAnswersPerRelease * slowestAnswer);
    const int64_t at = MonotonicNs() + kSwitchLeadNs + perGenerator * prepared.size();
    for (const QString& name : prepared) {
        const Reply released = CallGenerator(bus, name, QString::fromLatin1(kReleaseMethod),
                                             {QVariant(number), QVariant(qlonglong{at})});
        if (released.Ok())
            result.Reached << name;
        else
            result.Failed << FailureLine(name, released);
    }
    for (const QString& name : plain) {
        const Reply sent = SendMessage(bus, name, number, 0, 0);
        if (sent.Ok())
            result.Reached << name;
        else
            result.Failed << FailureLine(name, sent);
    }
    return result;
}

}  // namespace orv::remote
