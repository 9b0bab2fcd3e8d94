#include "generator/soundsystem/HandOver.h"

#include <QCoreApplication>

#include <mutex>

namespace orv {

namespace {

std::mutex& HandOverLock()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void PostHandOver(QObject* receiver, QEvent* event)
{
    const std::lock_guard<std::mutex> lock(HandOverLock());
    QCoreApplication::postEvent(receiver, event);
}

void ReceiveHandOver()
{
    const std::lock_guard<std::mutex> lock(HandOverLock());
}

}  // namespace orv
