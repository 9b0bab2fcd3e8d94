// orvctl: lists and drives running generators over the D-Bus session bus.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QMap>
#include <QScopeGuard>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/PrintableText.h"
#include "common/StandardOutput.h"
#include "orvctl/Commands.h"
#include "remote/GeneratorBus.h"
#include "remote/SyncStart.h"

namespace {

using namespace orv;

// Names, titles and errors come from outside; none reaches the terminal raw.
std::string Shown(const QString& text)
{
    return PrintableText(text.toStdString());
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "orvctl: %s\n", PrintableText(message).c_str());
    return 1;
}

int Fail(const QString& message)
{
    return Fail(message.toStdString());
}

// Once our work is done, Qt's D-Bus thread may still take in a message while
// the program's statics go and warn about it; that must not mix into what
// orvctl reports.
std::atomic<bool> finished{false};
QtMessageHandler qtHandler = nullptr;

void ShowQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!finished.load())
        qtHandler(type, context, message);
}

// The generators to show: the one asked for, or every one on the bus.
remote::Reply Chosen(const QDBusConnection& bus, const QString& to)
{
    remote::Reply names = remote::ListGenerators(bus);
    if (!names.Ok())
        return names;
    const QStringList all = names.Value.toStringList();
    if (!to.isEmpty() && !all.contains(to))
        return {{}, QStringLiteral("no generator %1 on the session bus").arg(to)};
    if (all.isEmpty())
        return {{}, QStringLiteral("no generator is running")};
    return {to.isEmpty() ? all : QStringList{to}, {}};
}

// What one generator says about itself; Error set when it could not be asked.
struct Report {
    QString Title;
    QString State;
    QMap<QString, QString> Controls;
    remote::Reply Failure;
};

Report Ask(const QDBusConnection& bus, const QString& name, bool controls)
{
    Report report;
    std::vector<std::pair<const char*, remote::Reply>> replies{
        {"Title", {}}, {"Running", {}}, {"Paused", {}}};
    if (controls)
        replies.push_back({"Controls", {}});
    for (auto& [property, reply] : replies) {
        reply = remote::ReadProperty(bus, name, QString::fromLatin1(property));
        // One that does not answer is not asked again.
        if (!reply.Ok()) {
            report.Failure = reply;
            return report;
        }
    }
    report.Title = replies[0].second.Value.toString();
    report.State = QString::fromLatin1(replies[1].second.Value.toBool() ? "running" : "stopped") +
                   QString::fromLatin1(replies[2].second.Value.toBool() ? ", paused" : "");
    if (controls)
        report.Controls = qdbus_cast<QMap<QString, QString>>(replies[3].second.Value);
    return report;
}

// List and status: a generator that ends meanwhile is left out; one that
// does not answer in time is reported.
int Show(const QDBusConnection& bus, const QStringList& names, bool status)
{
    int code = 0;
    for (const QString& name : names) {
        const Report report = Ask(bus, name, status);
        if (!report.Failure.Ok()) {
            if (report.Failure.Late)
                code = Fail(name + QStringLiteral(": ") + report.Failure.Error);
            continue;
        }
        if (!status) {
            const remote::Reply pid = remote::OwnerPid(bus, name);
            std::printf("%s\t%s\t\"%s\"\t%s\n", Shown(name).c_str(),
                        pid.Ok() ? qPrintable(pid.Value.toString()) : "?", Shown(report.Title).c_str(),
                        qPrintable(report.State));
            continue;
        }
        std::printf("%s \"%s\" %s\n", Shown(name).c_str(), Shown(report.Title).c_str(),
                    qPrintable(report.State));
        std::map<std::string, std::string> controls;
        for (auto it = report.Controls.cbegin(); it != report.Controls.cend(); ++it)
            controls[it.key().toStdString()] = it.value().toStdString();
        for (const ctl::StatusLine& line : ctl::StatusLines(std::move(controls)))
            std::printf("  %-16s %s\n", PrintableText(line.Setting).c_str(),
                        PrintableText(line.Value).c_str());
    }
    return code;
}

int Send(const QDBusConnection& bus, const QString& to, const ctl::ControlMessage& message)
{
    if (!to.isEmpty()) {
        const remote::Reply chosen = Chosen(bus, to);
        if (!chosen.Ok())
            return Fail(chosen.Error);
        const remote::Reply sent =
            remote::SendMessage(bus, to, message.Number, message.WParam, message.LParam);
        if (sent.Late)
            return Fail(to + QStringLiteral(": ") + sent.Error +
                        QStringLiteral("; it may still carry the message out"));
        return sent.Ok() ? 0 : Fail(to + QStringLiteral(": ") + sent.Error);
    }
    // ON and Pause go in two steps, so generators in one graph switch together.
    const remote::BroadcastResult result =
        remote::SynchronisedBroadcast(bus, message.Number, message.WParam, message.LParam);
    if (!result.Listed)
        return Fail(result.Error);
    for (const QString& failure : result.Failed)
        Fail(failure);
    if (!result.Failed.isEmpty())
        return 1;
    if (result.Reached.isEmpty()) {
        if (result.PassedOver.isEmpty())
            return Fail(QStringLiteral("no generator is running"));
        return Fail(QStringLiteral("no generator window titled \"%1\" is open (%2 passed over; "
                                   "--to reaches one of them)")
                        .arg(remote::GeneratorTitle())
                        .arg(result.PassedOver.size()));
    }
    return 0;
}

int Run(const ctl::Invocation& invocation)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Fail(QStringLiteral("no D-Bus session bus (%1)").arg(bus.lastError().message()));
    const QString to = QString::fromStdString(invocation.To);
    if (invocation.What == ctl::Action::Send)
        return Send(bus, to, invocation.Message);
    const remote::Reply chosen = Chosen(bus, to);
    if (!chosen.Ok())
        return Fail(chosen.Error);
    return Show(bus, chosen.Value.toStringList(), invocation.What == ctl::Action::Status);
}

}  // namespace

int main(int argc, char** argv)
{
    qtHandler = qInstallMessageHandler(ShowQtMessage);
    const auto done = qScopeGuard([] { finished.store(true); });
    QCoreApplication app(argc, argv);
    const ctl::Invocation invocation = ctl::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!invocation.Error.empty()) {
        Fail(invocation.Error);
        return 2;
    }
    if (invocation.What == ctl::Action::Help)
        return PrintAndExit("orvctl", ctl::kUsage);
    if (invocation.What == ctl::Action::Version)
        return PrintAndExit("orvctl", (std::string("orvctl (Orvana) ") + kVersion + "\n").c_str());
    const int code = Run(invocation);
    // A list or status that did not reach its reader is no success.
    return StandardOutputWritten("orvctl") ? code : 1;
}
