#include "remote/SyncStart.h"

#include <QStringList>

#include <algorithm>

#include "common/MonotonicClock.h"

namespace orv::remote {

namespace {

// Whether a message number goes through the two steps (ON and Pause).
bool SwitchesInStep(int32_t number)
{
    return number == kMsgOn || number == kMsgPause;
}

}  // namespace

BroadcastResult SynchronisedBroadcast(const QDBusConnection& bus, int32_t number, int32_t wParam,
                                      int32_t lParam)
{
    if (!SwitchesInStep(number))
        return Broadcast(bus, number, wParam, lParam);
    BroadcastResult result;
    const std::optional<QStringList> names = BroadcastNames(bus, result);
    if (!names)
        return result;
    QStringList titled;
    int64_t slowestAnswer = 0;
    for (const QString& name : *names) {
        const int64_t asked = MonotonicNanoseconds();
        if (!TakesBroadcast(bus, name, result))
            continue;
        const int64_t answer = MonotonicNanoseconds() - asked;
        titled << name;
        slowestAnswer = std::max(slowestAnswer, answer);
    }
    // All prepare at once, so the slowest sets the pace, not their sum. A
    // generator that does not know the first step (an older one, or
    // another program's window) takes the plain message; one that does not
    // answer in time is reported and holds nobody: its held start plays by
    // itself.
    const std::vector<Reply> ready =
        CallGenerators(bus, titled, QString::fromLatin1(kPrepareMethod), {QVariant(number)});
    QStringList prepared, plain;
    for (qsizetype i = 0; i < titled.size(); ++i) {
        const Reply& reply = ready[static_cast<size_t>(i)];
        if (reply.Late)
            NoteAnswer(result, titled[i], reply);
        else if (reply.Ok() && reply.Value.toBool())
            prepared << titled[i];
        else
            plain << titled[i];
    }
    // Every release must arrive before the switch time.
    const int64_t lead =
        std::max<int64_t>(kSwitchLeadPerGeneratorNs * prepared.size(), kAnswersPerRelease * slowestAnswer);
    const int64_t at = MonotonicNanoseconds() + kSwitchLeadNs + lead;
    const std::vector<Reply> released = CallGenerators(bus, prepared, QString::fromLatin1(kReleaseMethod),
                                                       {QVariant(number), QVariant(qlonglong{at})});
    for (qsizetype i = 0; i < prepared.size(); ++i)
        NoteAnswer(result, prepared[i], released[static_cast<size_t>(i)]);
    for (const QString& name : plain)
        NoteAnswer(result, name, SendMessage(bus, name, number, wParam, lParam));
    return result;
}

}  // namespace orv::remote
