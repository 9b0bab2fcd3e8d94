/*
 * Puts the calling thread under SCHED_FIFO, first through pthread_setschedparam and, when the
 * process may not do that itself, by asking RealtimeKit over the system D-Bus. That route reads
 * RealtimeKit's highest allowed priority, caps the process's real-time CPU time, then asks it to
 * raise this thread by its kernel thread id.
 */
#include "generator/soundsystem/RealTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace orv {

namespace {

// RealtimeKit only serves processes that limit their real-time CPU time.
constexpr rlim_t kRtTimeLimitUs = 200000;

QDBusMessage RealtimeKitCall(const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.RealtimeKit1"),
                                          QStringLiteral("/org/freedesktop/RealtimeKit1"), interface, method);
}

bool AskRealtimeKit(int priority)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get =
        RealtimeKitCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.RealtimeKit1") << QStringLiteral("MaxRealtimePriority");
    // Each call blocks for at most a second, so a bus service that never replies cannot hold the
    // thread.
    const QDBusMessage max = bus.call(get, QDBus::Block, 1000);
    if (max.type() != QDBusMessage::ReplyMessage || max.arguments().isEmpty())
        return false;
    const int allowed = qvariant_cast<QDBusVariant>(max.arguments().front()).variant().toInt();
    // A maximum of zero or below means RealtimeKit grants no real-time priority.
    if (allowed <= 0)
        return false;
    // 200000 microseconds as both soft and hard limit; without such a limit RealtimeKit refuses.
    rlimit limit{kRtTimeLimitUs, kRtTimeLimitUs};
    if (setrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    QDBusMessage make =
        RealtimeKitCall(QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadRealtime"));
    // RealtimeKit takes the kernel thread id from gettid rather than a pthread_t, and the priority
    // is capped at its maximum: asking for 88 where 20 is allowed requests 20.
    make << QVariant::fromValue(static_cast<qulonglong>(::syscall(SYS_gettid)))
         << QVariant::fromValue(static_cast<uint>(std::min(priority, allowed)));
    return bus.call(make, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

RealTimeResult MakeThisThreadRealTime(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // SCHED_RESET_ON_FORK keeps children from inheriting the policy; when this call fails, the
    // request falls through to RealtimeKit.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return RealTimeResult::Granted;
    return AskRealtimeKit(priority) ? RealTimeResult::ThroughRealtimeKit : RealTimeResult::Refused;
}

}  // namespace orv
