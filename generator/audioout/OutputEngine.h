#pragma once
// What both playback engines share, in the shape of capture's CaptureDevice:
// the queue of written buffers, their hand-back in write order, the first
// failure, the one Close notification and the wake-up of the side that
// feeds the device. A backend fills in how that side is woken; it takes
// buffers from the front of the queue and hands each back once the device
// has it. OutputDevice is the caller's handle on an engine: it keeps the
// open state and checks each call before the backend's verb runs.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "generator/audioout/WaveOut.h"

namespace orv {

class OutputEngine {
public:
    // An engine whose feeding side may still read a buffer after handing
    // it back (a thread held by the sound system) keeps a copy of each.
    OutputEngine(const WaveFormat& format, QObject* receiver, bool copiesWrites);
    virtual ~OutputEngine() = default;
    OutputEngine(const OutputEngine&) = delete;
    OutputEngine& operator=(const OutputEngine&) = delete;

    // Queues a buffer and wakes the feeding side; once the engine has
    // failed, its failure.
    WaveResult Queue(WaveHeader* header);
    WaveResult Failure() const;

protected:
    struct Written {
        WaveHeader* Header;
        std::shared_ptr<const std::vector<uint8_t>> Copy;
        uint32_t Taken;     // bytes the device already has
        uint32_t Ends = 0;  // where a ring's writing stood after its last byte
        const uint8_t* Data() const { return Copy ? Copy->data() : Header->Data; }
    };

    // The feeding side looks at the queue now; called without mutex_.
    virtual void Wake() = 0;

    // The helpers below run with mutex_ held.

    // Nothing is posted for an engine given up on, but its Close.
    void PostLocked(WaveOutNotification what, WaveHeader* header);
    // Every queued buffer comes back, in order.
    void HandBackAllLocked();
    void PostCloseLocked();
    // The failure that ends the output, if none came first (then true);
    // what is queued comes back either way.
    bool FailLocked(WaveResult code);
    // Whether a close may play out what the device holds: nothing was cut
    // short.
    bool PlaysOutLocked(bool paused) const;

    const WaveFormat format_;
    const uint32_t frameBytes_;
    mutable std::mutex mutex_;
    QObject* receiver_;  // set only while nothing posts
    std::deque<Written> queue_;
    WaveResult failure_ = kWaveOk;
    bool disowned_ = false;  // given up on: the caller's side answers for it
    bool closePosted_ = false;

private:
    const bool copiesWrites_;
};

// The caller's handle on an open engine. A call after Close is refused; the
// backend's verbs run only while open.
class OutputDevice : public WaveOutDevice {
public:
    WaveResult Prepare(WaveHeader* header) override;
    WaveResult Write(WaveHeader* header) override;
    WaveResult Pause() override;
    WaveResult Restart() override;
    WaveResult Reset() override;
    WaveResult Unprepare(WaveHeader* header) override;
    WaveResult Close() override;
    WaveResult Failure() const override { return engine_.Failure(); }

protected:
    explicit OutputDevice(OutputEngine& engine) : engine_(engine) {}
    // The derived destructor calls this first: what is still open closes,
    // and what plays out is cut short.
    void CloseAndFinish();

    virtual WaveResult PauseOutput(bool paused) = 0;
    virtual WaveResult ResetOutput() = 0;
    virtual void CloseOutput() = 0;

    bool closed_ = false;  // caller's thread only

private:
    OutputEngine& engine_;
};

}  // namespace orv
