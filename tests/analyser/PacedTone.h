#pragma once
// A capture device that hears a sine at the pace of the clock, on the real
// capture engine's thread, and delivers it a sound server's quantum at a
// time: what the window test and the benchmark record.
// The tone's frequency and level may change while it runs; the device
// notes when the first frame of a change was heard. It may be unplugged.
#include <atomic>
#include <cstdint>
#include <memory>

#include "generator/analyser/LiveInput.h"

namespace orv::test {

struct PacedTone {
    std::atomic<double> Hz{997.0};
    std::atomic<double> LevelDbfs{-20.0};
    // CLOCK_MONOTONIC nanoseconds at which the latest change entered the
    // input; 0 before any.
    std::atomic<int64_t> ChangedAtNs{0};
    // Unplugged: the open device fails as removed, and none opens until it
    // is back.
    std::atomic<bool> Removed{false};
};

// Opens a stereo device that plays tone at its format's rate.
analyser::InputOpener OpenPacedTone(std::shared_ptr<PacedTone> tone);

}  // namespace orv::test
