#pragma once
// A connection of this process to the PipeWire daemon, on a loop thread of
// its own, and the priority of a loop's thread.
#include "generator/soundsystem/WaveTypes.h"

struct pw_context;
struct pw_core;
struct pw_loop;
struct pw_thread_loop;

namespace orv {

// The connection of one device: a loop thread, a context and a core.
struct PipeWireConnection {
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;

    // kPipeWireNoDaemon when no daemon answers.
    WaveResult Open(const char* name);
    // Call without the loop's lock; the owner destroys its proxies first.
    void Close();
};

// Puts the thread of a running loop under real-time scheduling at priority
// (see RealTime.h); a loop that is not running yet stays as it is.
void RaiseLoop(pw_loop* loop, int priority);

}  // namespace orv
