#pragma once
// The hand-over of events that a sound thread posts to a receiver on the GUI
// thread (output and capture notifications, a finished analysis). Qt's queue
// hands the event over through locks that ThreadSanitizer cannot see; this
// lock, taken again by the receiver, makes the hand-over visible, so the
// sanitizer runs report real races only.
#include <QEvent>
#include <QObject>

namespace orv {

// Posts event to receiver from any thread, under the hand-over lock.
void PostHandOver(QObject* receiver, QEvent* event);
// Called by a receiver before it reads an event posted that way.
void ReceiveHandOver();

}  // namespace orv
