// orvctl: lists and drives running generators over the D-Bus session bus.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QMap>

#include <cstdio>
#include <string>
#include <vector>

#include "orvctl/Commands.h"
#include "remote/GeneratorBus.h"
#include "remote/SyncStart.h"

namespace {

using namespace orv;

int Fail(const QString& message) {
    std::fprintf(stderr, "orvctl: %s\n", qPrintable(message));
    return 1;
}

// The generators to show: the one asked for, or every one on the bus.
remote::Reply Chosen(const QDBusConnection& bus, const QString& to) {
    remote::Reply names = remote::ListGenerators(bus);
    if (!names.Ok()) return names;
    const QStringList all = names.Value.toStringList();
    if (!to.isEmpty() && !all.contains(to))
        return {{}, QStringLiteral("no generator %1 on the session bus").arg(to)};
    if (all.isEmpty()) return {{}, QStringLiteral("no generator is running")};
    return {to.isEmpty() ? all : QStringList{to}, {}};
}

QString State(const QDBusConnection& bus, const QString& name) {
    const bool running = remote::ReadProperty(bus, name, QStringLiteral("Running")).Value.toBool();
    const bool paused = remote::ReadProperty(bus, name, QStringLiteral("Paused")).Value.toBool();
    return QString::fromLatin1(running ? "running" : "stopped") +
           QString::fromLatin1(paused ? ", paused" : "");
}

int List(const QDBusConnection& bus, const QStringList& names) {
    for (const QString& name : names) {
        // A generator that ends meanwhile is left out.
        const remote::Reply title = remote::ReadProperty(bus, name, QStringLiteral("Title"));
        if (!title.Ok()) continue;
        const remote::Reply pid = remote::OwnerPid(bus, name);
        std::printf("%s\t%s\t\"%s\"\t%s\n", qPrintable(name),
                    pid.Ok() ? qPrintable(pid.Value.toString()) : "?",
                    qPrintable(title.Value.toString()), qPrintable(State(bus, name)));
    }
    return 0;
}

int Status(const QDBusConnection& bus, const QStringList& names) {
    for (const QString& name : names) {
        const remote::Reply title = remote::ReadProperty(bus, name, QStringLiteral("Title"));
        const remote::Reply controls = remote::ReadProperty(bus, name, QStringLiteral("Controls"));
        if (!title.Ok() || !controls.Ok()) continue;
        std::printf("%s \"%s\" %s\n", qPrintable(name), qPrintable(title.Value.toString()),
                    qPrintable(State(bus, name)));
        auto texts = qdbus_cast<QMap<QString, QString>>(controls.Value);
        for (const ctl::ControlName& control : ctl::ControlOrder()) {
            const QString key = QString::fromLatin1(control.Name.data(), control.Name.size());
            if (!texts.contains(key)) continue;
            const QString value = texts.take(key);
            bool isIndex = false;
            const int index = value.toInt(&isIndex);
            QString item;
            if (isIndex && index >= 0 && static_cast<size_t>(index) < control.Items.size())
                item = QStringLiteral(" (%1)").arg(QString::fromLatin1(control.Items[index].data(),
                                                                        control.Items[index].size()));
            std::printf("  %-20s %s%s\n", qPrintable(key), qPrintable(value), qPrintable(item));
        }
        // Controls of a newer generator that this orvctl does not know.
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            std::printf("  %-20s %s\n", qPrintable(it.key()), qPrintable(it.value()));
    }
    return 0;
}

int Send(const QDBusConnection& bus, const QString& to, const ctl::ControlMessage& message) {
    if (!to.isEmpty()) {
        const remote::Reply chosen = Chosen(bus, to);
        if (!chosen.Ok()) return Fail(chosen.Error);
        const remote::Reply sent =
            remote::SendMessage(bus, to, message.Number, message.WParam, message.LParam);
        return sent.Ok() ? 0 : Fail(to + QStringLiteral(": ") + sent.Error);
    }
    // ON and Pause go in two steps, so generators in one graph switch together.
    const remote::BroadcastResult result =
        remote::SwitchesInStep(message.Number)
            ? remote::SynchronisedBroadcast(bus, message.Number)
            : remote::Broadcast(bus, message.Number, message.WParam, message.LParam);
    if (!result.Listed) return Fail(result.Error);
    for (const QString& failure : result.Failed) Fail(failure);
    if (!result.Failed.isEmpty()) return 1;
    if (result.Reached.isEmpty()) {
        if (result.PassedOver.isEmpty()) return Fail(QStringLiteral("no generator is running"));
        return Fail(QStringLiteral("no generator window titled \"%1\" is open (%2 passed over; "
                                   "--to reaches one of them)")
                        .arg(remote::GeneratorTitle())
                        .arg(result.PassedOver.size()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ctl::Invocation invocation = ctl::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!invocation.Error.empty()) {
        Fail(QString::fromStdString(invocation.Error));
        return 2;
    }
    if (invocation.What == ctl::Action::Help) {
        std::fputs(ctl::kUsage, stdout);
        return 0;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Fail(QStringLiteral("no D-Bus session bus (%1)").arg(bus.lastError().message()));
    const QString to = QString::fromStdString(invocation.To);
    if (invocation.What == ctl::Action::Send) return Send(bus, to, invocation.Message);
    const remote::Reply chosen = Chosen(bus, to);
    if (!chosen.Ok()) return Fail(chosen.Error);
    const QStringList names = chosen.Value.toStringList();
    return invocation.What == ctl::Action::List ? List(bus, names) : Status(bus, names);
}
