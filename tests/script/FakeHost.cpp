/*
 * Implements ScriptHost for runner tests. Control writes go through a script::RecordingSink and
 * are also mirrored into one shared log, next to window, loop and output events. An ON press
 * either hands control to a test's output callback or queues a start and then a stop on the Qt
 * event queue of context. Because of that, the runner sees playing only if it keeps serving that
 * queue. IsPlaying also samples the popup's label, which gives the sequence of status lines a run
 * showed.
 */
#include "FakeHost.h"

#include <QLabel>
#include <QMetaObject>

#include <utility>

namespace orv {

// The popup is built with a reference to this host.
FakeHost::FakeHost() : popup(*this) {}

void FakeHost::SelectCommand(script::Command command)
{
    controls.SelectCommand(command);
    // Reads back the entry the sink just recorded, so log and controls.writes hold identical text
    // for every control write.
    log.push_back(controls.writes.back());
}

void FakeHost::SetText(script::Edit edit, const std::string& text)
{
    controls.SetText(edit, text);
    log.push_back(controls.writes.back());
}

void FakeHost::SetChecked(script::Check box, bool checked)
{
    controls.SetChecked(box, checked);
    log.push_back(controls.writes.back());
}

void FakeHost::SelectIndex(script::List list, int32_t index)
{
    controls.SelectIndex(list, index);
    log.push_back(controls.writes.back());
}

void FakeHost::SetLoopChecked(bool checked)
{
    loop = checked;
    log.push_back(checked ? "Loop=1" : "Loop=0");
}

void FakeHost::SetWindowEnabled(bool on)
{
    enabled = on;
    log.push_back(on ? "enabled" : "disabled");
}

void FakeHost::BringWindowToFront()
{
    log.push_back("front");
}

void FakeHost::btnONClick()
{
    ++presses;
    // The suffixes show Loop and window state at the moment of the press; "ON" alone means Loop
    // was off and the window was disabled.
    log.push_back(std::string("ON") + (loop ? " looping" : "") + (enabled ? " enabled" : ""));
    running = true;
    if (output) {
        output(*this, presses);
        return;
    }
    // Both are queued in order, so after btnONClick returns the default output logs "start" and
    // then "stop" once the runner serves the queue.
    Later([this] { Start(); });
    Later([this] { Stop(); });
}

bool FakeHost::IsPlaying() const
{
    const std::string shown = popup.Label1->text().toStdString();
    // A label equal to the last recorded one is skipped, so repeated polls on the same line add
    // one entry, not many.
    if (lines.empty() || lines.back() != shown)
        lines.push_back(shown);
    return playing;
}

void FakeHost::Later(std::function<void()> f)
{
    // A queued connection only posts f; it runs when the event loop of context's thread is next
    // served, never inside this call.
    QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
}

void FakeHost::Start()
{
    playing = true;
    log.push_back("start");
}

void FakeHost::Stop()
{
    playing = false;
    running = false;
    log.push_back("stop");
}

}  // namespace orv
