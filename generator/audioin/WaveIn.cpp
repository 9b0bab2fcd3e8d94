/*
 * Registers one Qt event type for wave-in notifications on first use and keeps it in a
 * function-local static. Each notification is posted as a new event through the hand-over.
 */
#include "generator/audioin/WaveIn.h"

namespace orv {

// Each takes one of the hand-over's slots.
static_assert(sizeof(WaveInEvent) <= HandOverEvent::kSlotBytes);

QEvent::Type WaveInEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WaveInEvent::Post(QObject* receiver, WaveInNotification what, WaveHeader* header, uint64_t lost,
                       WaveResult code)
{
    PostHandOver(receiver, new WaveInEvent(what, header, lost, code));
}

}  // namespace orv
