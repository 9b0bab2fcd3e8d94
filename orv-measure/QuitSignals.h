#pragma once
// Ctrl+C, SIGTERM and SIGHUP (a closed terminal) as a call on the event
// loop, so that a live measurement stops its devices and ends cleanly.
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace orv::measure {

class QuitSignals {
public:
    // Once per process. False, with errno set, when the signals cannot be
    // watched.
    bool Watch(std::function<void()> onQuit);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onQuit_;
};

}  // namespace orv::measure
