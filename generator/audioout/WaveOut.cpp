#include "generator/audioout/WaveOut.h"

#include <QCoreApplication>

#include <mutex>

namespace orv {

namespace {

std::mutex& HandOver()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

QEvent::Type WaveOutEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWaveEvent(QObject* receiver, QEvent* event)
{
    const std::lock_guard<std::mutex> lock(HandOver());
    QCoreApplication::postEvent(receiver, event);
}

void WaveOutEvent::Post(QObject* receiver, WaveNotification what, WaveHeader* header)
{
    PostWaveEvent(receiver, new WaveOutEvent(what, header));
}

void WaveOutEvent::Received()
{
    const std::lock_guard<std::mutex> lock(HandOver());
}

}  // namespace orv
