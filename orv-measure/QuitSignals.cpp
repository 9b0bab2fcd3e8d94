/*
 * Turns SIGINT, SIGTERM and SIGHUP into a call on the Qt event loop. The handler only writes one
 * byte to a non-blocking pipe, and a socket notifier on the pipe's read end drains it and calls
 * onQuit_.
 */
#include "orv-measure/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace orv::measure {

namespace {

// The signals reach the event loop through a pipe.
int gQuitPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const char byte = 1;
    // A full pipe drops the byte instead of blocking inside the handler.
    [[maybe_unused]] const ssize_t n = ::write(gQuitPipe[1], &byte, 1);
}

}  // namespace

bool QuitSignals::Watch(std::function<void()> onQuit)
{
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    onQuit_ = std::move(onQuit);
    notifier_ = std::make_unique<QSocketNotifier>(gQuitPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Reads every pending byte, so a burst of signals gives one call per activation.
        while (::read(gQuitPipe[0], bytes, sizeof bytes) > 0) {
        }
        onQuit_();
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace orv::measure
