#include "generator/soundsystem/PipeWireConnection.h"

#include <pipewire/pipewire.h>

#include <pthread.h>

#include <cerrno>

#include "generator/soundsystem/PipeWireGraph.h"
#include "generator/soundsystem/RealTime.h"
#include "generator/soundsystem/SoundErrors.h"

namespace orv {

namespace {

// Runs on a loop's thread at the priority `data` points to; a loop that is
// not running yet runs it on the caller's thread instead, which must stay
// as it is.
struct Raise {
    pthread_t Caller;
    int Priority;
};

int RaisePriority(spa_loop*, bool, uint32_t, const void*, size_t, void* data)
{
    const auto* raise = static_cast<const Raise*>(data);
    if (pthread_equal(pthread_self(), raise->Caller))
        return -EAGAIN;
    return MakeThisThreadRealTime(raise->Priority) == RealTimeResult::Refused ? -EPERM : 0;
}

}  // namespace

void RaiseLoop(pw_loop* loop, int priority)
{
    Raise raise{pthread_self(), priority};
    pw_loop_invoke(loop, &RaisePriority, 0, nullptr, 0, true, &raise);
}

WaveResult PipeWireConnection::Open(const char* name)
{
    InitPipeWire();
    Loop = pw_thread_loop_new(name, nullptr);
    if (!Loop)
        return -errno;
    Context = pw_context_new(pw_thread_loop_get_loop(Loop), nullptr, 0);
    if (!Context)
        return -errno;

    if (pw_thread_loop_start(Loop) < 0)
        return -EAGAIN;
    pw_thread_loop_lock(Loop);
    Core = pw_context_connect(Context, nullptr, 0);
    pw_thread_loop_unlock(Loop);
    return Core ? kWaveOk : kPipeWireNoDaemon;
}

void PipeWireConnection::Close()
{
    if (Loop)
        pw_thread_loop_lock(Loop);
    if (Core)
        pw_core_disconnect(Core);
    Core = nullptr;
    if (Loop) {
        pw_thread_loop_unlock(Loop);
        pw_thread_loop_stop(Loop);
    }
    if (Context)
        pw_context_destroy(Context);
    Context = nullptr;
    if (Loop)
        pw_thread_loop_destroy(Loop);
    Loop = nullptr;
}

}  // namespace orv
