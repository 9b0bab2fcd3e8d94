/*
 * Each call builds a D-Bus message and sends it with asyncCall and a timeout. It then waits in
 * WaitForAll and turns the outcome into a Reply through ReplyOf. Broadcast lists the generator
 * names and checks each one's Title through TakesBroadcast. It then sends the control message to
 * one generator at a time and notes each outcome in a BroadcastResult. CallGenerators instead
 * sends one method to many names at once and waits for all of them together. Failures travel as
 * text in Reply::Error, and Late marks a timeout.
 */
#include "remote/GeneratorBus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>

#include <algorithm>
#include <memory>
#include <vector>

namespace orv::remote {
namespace {

// Serves events until every call has its reply or has timed out.
void WaitForAll(const std::vector<QDBusPendingCall>& calls)
{
    // Checked again after each watcher fires, since one finished call does not end the wait.
    const auto finished = [&] {
        return std::all_of(calls.begin(), calls.end(),
                           [](const QDBusPendingCall& c) { return c.isFinished(); });
    };
    // No loop is started when every call is already done, for example a call carried out inside
    // asyncCall.
    if (finished())
        return;
    QEventLoop loop;
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
    for (const QDBusPendingCall& call : calls) {
        // The watchers are owned here and destroyed only after the loop has returned.
        watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
        QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
            if (finished())
                loop.quit();
        });
    }
    if (!finished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

Reply ReplyOf(const QDBusPendingCall& pending, int timeout)
{
    const QDBusMessage reply = pending.reply();
    const QDBusError::ErrorType error = pending.error().type();
    // NoReply and Timeout both mean the time ran out. The seconds come from integer division, so
    // 5000 ms reads "5 s" and 2500 ms reads "2 s".
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
        Reply late{{}, QStringLiteral("did not answer within %1 s").arg(timeout / 1000)};
        late.Late = true;
        return late;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A message the generator ignored gets the prefix "ignored: ", so the report tells it
        // apart from a failure.
        if (reply.errorName() == QLatin1String(kIgnoredError))
            return {{}, QStringLiteral("ignored: ") + reply.errorMessage()};
        // Falls back to the error name when the error text is empty.
        return {{}, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    }
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {{}, QStringLiteral("no reply")};
    // Only the first argument is kept. A reply with no arguments gives an invalid QVariant with an
    // empty Error, which Ok() accepts.
    return {reply.arguments().value(0), {}};
}

Reply Call(const QDBusConnection& bus, const QDBusMessage& message, int timeout)
{
    const QDBusPendingCall pending = bus.asyncCall(message, timeout);
    WaitForAll({pending});
    return ReplyOf(pending, timeout);
}

QDBusMessage BusCall(const char* method)
{
    // Calls a method of the bus daemon itself, not of a generator.
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
}

}  // namespace

QString GeneratorTitle()
{
    return QString::fromLatin1(kTitlePrefix) + QString::fromLatin1(kVersion);
}

QString GeneratorName(qint64 pid)
{
    return QString::fromLatin1(kNamePrefix) + QString::number(pid);
}

bool TitleMatches(const QString& title)
{
    // Matches only when the first kTitleLength characters are exactly the generator title; any
    // text appended to the title within those characters stops the match.
    return title.left(kTitleLength) == GeneratorTitle();
}

Reply ListGenerators(const QDBusConnection& bus)
{
    Reply names = Call(bus, BusCall("ListNames"), kMessageTimeoutMs);
    if (!names.Ok())
        return names;
    QStringList generators;
    // Keeps only names with the generator prefix, in the bus's order; a reply that is not a string
    // list gives none.
    for (const QString& name : names.Value.toStringList())
        if (name.startsWith(QLatin1String(kNamePrefix)))
            generators << name;
    return {generators, {}};
}

Reply OwnerPid(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage call = BusCall("GetConnectionUnixProcessID");
    call << name;
    // The name is the only argument, and the read timeout applies.
    return Call(bus, call, kReadTimeoutMs);
}

Reply ReadProperty(const QDBusConnection& bus, const QString& name, const QString& property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(kObjectPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QString::fromLatin1(kInterface) << property;
    Reply reply = Call(bus, call, kReadTimeoutMs);
    // Get answers with a variant around the value.
    if (reply.Ok())
        reply.Value = qvariant_cast<QDBusVariant>(reply.Value).variant();
    return reply;
}

Reply SendMessage(const QDBusConnection& bus, const QString& name, int32_t number, int32_t wParam,
                  int32_t lParam)
{
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(kObjectPath),
                                                       QLatin1String(kInterface), QStringLiteral("Message"));
    call << number << wParam << lParam;
    return Call(bus, call, kMessageTimeoutMs);
}

bool TakesBroadcast(const QDBusConnection& bus, const QString& name, BroadcastResult& result)
{
    // One that does not say its title in time is stuck and is reported.
    const Reply title = ReadProperty(bus, name, QStringLiteral("Title"));
    // Only a timeout counts as a failure here; the message is then not sent to that name.
    if (title.Late) {
        result.Failed << name + QStringLiteral(": ") + title.Error +
                             QStringLiteral("; the message was not sent");
        return false;
    }
    // Any other read error, such as a name that went away after the listing, counts as passed
    // over, as does a different title.
    if (!title.Ok() || !TitleMatches(title.Value.toString())) {
        result.PassedOver << name;
        return false;
    }
    return true;
}

std::optional<QStringList> BroadcastNames(const QDBusConnection& bus, BroadcastResult& result)
{
    const Reply names = ListGenerators(bus);
    if (!names.Ok()) {
        result.Error = names.Error;
        return std::nullopt;
    }
    // Listed is set once the names are known, even when the list is empty.
    result.Listed = true;
    return names.Value.toStringList();
}

BroadcastResult Broadcast(const QDBusConnection& bus, int32_t number, int32_t wParam, int32_t lParam)
{
    BroadcastResult result;
    const std::optional<QStringList> names = BroadcastNames(bus, result);
    if (!names)
        return result;
    for (const QString& name : *names) {
        // Each name is checked and sent to before the next one is asked, so the sends happen one
        // after another.
        if (!TakesBroadcast(bus, name, result))
            continue;
        NoteAnswer(result, name, SendMessage(bus, name, number, wParam, lParam));
    }
    return result;
}

void NoteAnswer(BroadcastResult& result, const QString& name, const Reply& answer)
{
    if (answer.Ok())
        result.Reached << name;
    else
        result.Failed << name + QStringLiteral(": ") + answer.Error +
                             (answer.Late ? QStringLiteral("; it may still carry the message out")
                                          : QString());
}

std::vector<Reply> CallGenerators(const QDBusConnection& bus, const QStringList& names, const QString& method,
                                  const QVariantList& arguments)
{
    // Qt carries out a call to this process's own generator inside
    // asyncCall, so it is made last: the others work meanwhile.
    const QString own = GeneratorName(QCoreApplication::applicationPid());
    // Names other than this process's own generator come first and its own comes last; for
    // example, [A, own, B] gives the order 0, 2, 1.
    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i] != own)
            order.push_back(i);
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i] == own)
            order.push_back(i);
    // Every slot starts as an already completed call, so it is valid even before its real call
    // replaces it.
    std::vector<QDBusPendingCall> calls(names.size(), QDBusPendingCall::fromCompletedCall(QDBusMessage()));
    for (const qsizetype i : order) {
        QDBusMessage call = QDBusMessage::createMethodCall(names[i], QLatin1String(kObjectPath),
                                                           QLatin1String(kInterface), method);
        call.setArguments(arguments);
        // Each call is stored at its position in names, so the replies come back in the order of
        // names whatever order the calls went out in.
        calls[static_cast<size_t>(i)] = bus.asyncCall(call, kMessageTimeoutMs);
    }
    WaitForAll(calls);
    std::vector<Reply> replies;
    for (const QDBusPendingCall& call : calls)
        replies.push_back(ReplyOf(call, kMessageTimeoutMs));
    return replies;
}

}  // namespace orv::remote
