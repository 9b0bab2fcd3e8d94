#include "generator/audioout/WaveOut.h"

namespace orv {

// Each takes one of the hand-over's slots.
static_assert(sizeof(WaveOutEvent) <= HandOverEvent::kSlotBytes);

QEvent::Type WaveOutEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void WaveOutEvent::Post(QObject* receiver, WaveOutNotification what, WaveHeader* header)
{
    PostHandOver(receiver, new WaveOutEvent(what, header));
}

}  // namespace orv
