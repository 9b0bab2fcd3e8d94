#pragma once
// The hand-over of events that a sound thread posts to a receiver on the GUI
// thread (output and capture notifications, a finished analysis). Qt's queue
// hands the event over through locks that ThreadSanitizer cannot see; this
// lock, taken again by the receiver, makes the hand-over visible, so the
// sanitizer runs report real races only.
#include <QEvent>
#include <QObject>

#include <cstddef>

namespace orv {

// An event a sound thread posts, kept in one of a fixed set of slots so that
// a real-time thread does not wait on the allocator's locks; the allocator
// serves only when every slot is in use. Qt deletes a posted event on the
// receiver's thread, which gives its slot back.
class HandOverEvent : public QEvent {
public:
    using QEvent::QEvent;
    static constexpr std::size_t kSlotBytes = 64;
    static void* operator new(std::size_t bytes);
    static void operator delete(void* event) noexcept;
    // How many events the allocator had to serve so far, for a test.
    static std::size_t Overflowed();
};

// Posts event to receiver from any thread, under the hand-over lock.
void PostHandOver(QObject* receiver, QEvent* event);
// Called by a receiver before it reads an event posted that way.
void ReceiveHandOver();

}  // namespace orv
