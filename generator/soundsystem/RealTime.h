#pragma once
// Real-time scheduling for a thread that feeds a sound device, so that a
// busy machine does not keep it from the CPU for longer than the device's
// buffer lasts.
namespace orv {

enum class RealTimeResult { Granted, ThroughRealtimeKit, Refused };

// Real-time priorities: a thread that feeds a device with its own buffer
// sits low among real-time threads; PipeWire's data threads run at what
// PipeWire gives its own clients' data threads, so the graph's cycle
// deadline is met.
inline constexpr int kFeederPriority = 10;
inline constexpr int kGraphPriority = 88;

// Puts the calling thread under SCHED_FIFO at that priority: directly
// where the process may (root, or an RLIMIT_RTPRIO that allows it),
// otherwise through RealtimeKit on the system bus where it runs, at most
// at what RealtimeKit allows. Children do not inherit it.
RealTimeResult MakeThisThreadRealTime(int priority);

}  // namespace orv
