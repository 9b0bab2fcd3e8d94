#include "remote/GeneratorBus.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>


namespace orv::remote {
namespace {

Reply Call(const QDBusConnection& bus, const QDBusMessage& message, int timeout) {
    QDBusPendingCall pending = bus.asyncCall(message, timeout);
    if (!pending.isFinished()) {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(pending);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!pending.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const QDBusMessage reply = pending.reply();
    const QDBusError::ErrorType error = pending.error().type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout) {
        Reply late{{}, QStringLiteral("did not answer within %1 s").arg(timeout / 1000)};
        late.Late = true;
        return late;
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1String(kIgnoredError))
            return {{}, QStringLiteral("ignored: ") + reply.errorMessage()};
        return {{}, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
    }
    if (reply.type() != QDBusMessage::ReplyMessage) return {{}, QStringLiteral("no reply")};
    return {reply.arguments().value(0), {}};
}

QDBusMessage BusCall(const char* method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"),
                                          QString::fromLatin1(method));
}

}  // namespace

QString GeneratorTitle() {
    return QString::fromLatin1(kTitlePrefix) + QString::fromLatin1(kVersion);
}

QString GeneratorName(qint64 pid) {
    return QString::fromLatin1(kNamePrefix) + QString::number(pid);
}

bool TitleMatches(const QString& title) {
    return title.left(kTitleLength) == GeneratorTitle();
}

Reply ListGenerators(const QDBusConnection& bus) {
    Reply names = Call(bus, BusCall("ListNames"), kMessageTimeoutMs);
    if (!names.Ok()) return names;
    QStringList generators;
    for (const QString& name : names.Value.toStringList())
        if (name.startsWith(QLatin1String(kNamePrefix))) generators << name;
    return {generators, {}};
}

Reply OwnerPid(const QDBusConnection& bus, const QString& name) {
    QDBusMessage call = BusCall("GetConnectionUnixProcessID");
    call << name;
    return Call(bus, call, kReadTimeoutMs);
}

Reply ReadProperty(const QDBusConnection& bus, const QString& name, const QString& property) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        name, QLatin1String(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QString::fromLatin1(kInterface) << property;
    Reply reply = Call(bus, call, kReadTimeoutMs);
    // Get answers with a variant around the value.
    if (reply.Ok()) reply.Value = qvariant_cast<QDBusVariant>(reply.Value).variant();
    return reply;
}

Reply SendMessage(const QDBusConnection& bus, const QString& name, int32_t number, int32_t wParam,
                  int32_t lParam) {
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(kObjectPath),
                                                       QLatin1String(kInterface),
                                                       QStringLiteral("Message"));
    call << number << wParam << lParam;
    return Call(bus, call, kMessageTimeoutMs);
}

BroadcastResult Broadcast(const QDBusConnection& bus, int32_t number, int32_t wParam, int32_t lParam) {
    BroadcastResult result;
    const Reply names = ListGenerators(bus);
    if (!names.Ok()) {
        result.Error = names.Error;
        return result;
    }
    result.Listed = true;
    for (const QString& name : names.Value.toStringList()) {
        // A generator that has gone, or has no such title, is passed over;
        // one that does not say its title in time is stuck and is reported.
        const Reply title = ReadProperty(bus, name, QStringLiteral("Title"));
        if (title.Late) {
            result.Failed << name + QStringLiteral(": ") + title.Error +
                                 QStringLiteral("; the message was not sent");
            continue;
        }
        if (!title.Ok() || !TitleMatches(title.Value.toString())) {
            result.PassedOver << name;
            continue;
        }
        const Reply sent = SendMessage(bus, name, number, wParam, lParam);
        if (sent.Ok())
            result.Reached << name;
        else if (sent.Late)
            result.Failed << name + QStringLiteral(": ") + sent.Error +
                                 QStringLiteral("; it may still carry the message out");
        else
            result.Failed << name + QStringLiteral(": ") + sent.Error;
    }
    return result;
}

Reply CallGenerator(const QDBusConnection& bus, const QString& name, const QString& method,
                    const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(kObjectPath),
                                                       QLatin1String(kInterface), method);
    call.setArguments(arguments);
    return Call(bus, call, kMessageTimeoutMs);
}

}  // namespace orv::remote
