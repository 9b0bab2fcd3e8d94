/*
 * Turns SIGINT and SIGTERM into a close on the GUI thread through a self-pipe. The handler only
 * writes a byte, and a socket notifier on the pipe's read end drains it, marks the quit, cancels
 * the open modal windows and then calls the given close.
 */
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orv {
namespace {

// A signal handler may only write to a pipe; the event loop reads it.
int wakePipe[2] = {-1, -1};
bool quitRequested = false;

// Each dialog's own loop returns as if cancelled; the innermost goes first.
void CancelModalWindows()
{
    // At most 16 levels, and the loop stops when a modal window stays active after being ended, so
    // it cannot spin.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            return;
    }
}

void OnSignal(int)
{
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking the handler; one
    // waiting byte is enough.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

bool CloseOnQuitSignals(std::function<void()> close)
{
    // A second call installs nothing and returns false.
    if (wakePipe[0] >= 0)
        return false;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [close = std::move(close)] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        quitRequested = true;
        CancelModalWindows();
        close();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool QuitRequested()
{
    return quitRequested;
}

}  // namespace orv
