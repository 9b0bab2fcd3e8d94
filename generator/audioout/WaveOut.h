#pragma once
// The wave-out service: the few operations the output component needs from a
// sound system. A backend plays written buffers in write order on a thread of
// its own and posts WaveOutEvent notifications (open, buffer done, closed) to
// a receiver QObject, so they are handled on the receiver's (GUI) thread.
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/soundsystem/HandOver.h"
#include "generator/soundsystem/WaveTypes.h"

namespace orv {

enum class WaveOutNotification { Open, Done, Close };

class WaveOutEvent : public HandOverEvent {
public:
    WaveOutEvent(WaveOutNotification what, WaveHeader* header)
        : HandOverEvent(EventType()), What(what), Header(header)
    {
    }
    static QEvent::Type EventType();
    WaveOutNotification What;
    WaveHeader* Header;  // the returned buffer, for Done

    // Posts a notification from any thread, through the hand-over: the
    // receiver calls ReceiveHandOver before it reads it.
    static void Post(QObject* receiver, WaveOutNotification what, WaveHeader* header);
};

// One open device. Buffers come back in the order they were written. Reset
// hands back every queued buffer at once. No call waits on the sound system
// without a bound: a device that stops answering fails, as if lost. Close
// returns at once, never waiting on the sound system: the device hands back
// what is still queued, plays out what it holds and then posts Close; no
// notification follows it. Destroying the device before its Close is
// delivered cuts that short.
class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    virtual WaveResult Prepare(WaveHeader* header) = 0;
    virtual WaveResult Write(WaveHeader* header) = 0;
    virtual WaveResult Pause() = 0;
    virtual WaveResult Restart() = 0;
    virtual WaveResult Reset() = 0;  // every queued buffer comes back at once
    virtual WaveResult Unprepare(WaveHeader* header) = 0;
    virtual WaveResult Close() = 0;
    // After Close: cuts short what the device still plays out and returns
    // once its Close is posted, so that the notifications of a new open
    // come after it. A device whose Close posts at once has nothing to do.
    virtual void Finish() {}
    // The failure that ended the output, once the device has failed (it then
    // hands back what is queued and refuses writes), also when it fails while
    // playing out after Close; kWaveOk while none has. Read it at Done and
    // Close: a failure with nothing more to write shows only here.
    virtual WaveResult Failure() const { return kWaveOk; }
    // The latest pairing the device knows of a written frame (counted from
    // the first frame written since the open) with when it reaches the
    // output; nothing before playback starts or from a backend that cannot
    // tell. Any thread may ask.
    virtual std::optional<StreamClock> Clock() const { return std::nullopt; }

    // A device that plays on the machine's monotonic clock (a PipeWire
    // graph does) can hold its output before the first write and start it,
    // or pause and resume it, with the first graph cycle that begins at or
    // after a CLOCK_MONOTONIC time in nanoseconds; generators in one graph
    // thus start on the same sample.
    // Other devices answer kWaveUntimed and change nothing.
    virtual WaveResult Hold() { return kWaveUntimed; }
    virtual WaveResult StartAt(int64_t) { return kWaveUntimed; }
    virtual WaveResult PauseAt(bool, int64_t) { return kWaveUntimed; }
    // Whether the sound system has asked the device for data yet, so that
    // a timed start will be met.
    virtual bool Pulled() const { return true; }
};

class WaveOutService {
public:
    virtual ~WaveOutService() = default;
    // deviceId -1 is the system's default device; k >= 0 is DeviceNames()[k].
    // bufferBytes is the size of one wave buffer: the device buffers no more
    // than about that much on its own. On success the Open notification is
    // posted to receiver, which must outlive the device.
    virtual WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes, QObject* receiver,
                            std::unique_ptr<WaveOutDevice>& device) = 0;
    virtual std::string ErrorText(WaveResult code) const = 0;
    // Descriptions of the playback devices, for the window's device list.
    virtual std::vector<std::string> DeviceNames() const = 0;
    // Whether device k is one a measurement's device list shows: not one of
    // ALSA's plug-ins, nor a card a sound server holds.
    virtual bool Listed(int deviceId) const { return deviceId >= 0; }
};

}  // namespace orv
