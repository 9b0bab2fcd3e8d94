#pragma once
// The wave-out service: the few operations the output component needs from a
// sound system. A backend plays written buffers in write order on a thread of
// its own and posts WaveOutEvent notifications (open, buffer done, closed) to
// a receiver QObject, so they are handled on the receiver's (GUI) thread.
#include <QEvent>
#include <QObject>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct WaveFormat {
    uint16_t FormatTag = 1;  // PCM
    uint16_t Channels = 1;
    uint32_t SamplesPerSec = 22050;
    uint32_t AvgBytesPerSec = 44100;
    uint16_t BlockAlign = 2;
    uint16_t BitsPerSample = 16;
    uint16_t ExtraSize = 0;
};

struct WaveHeader {
    uint8_t* Data = nullptr;
    uint32_t BufferLength = 0;
    uint32_t BytesRecorded = 0;
    uintptr_t User = 0;
    uint32_t Flags = 0;
    uint32_t Loops = 0;
    WaveHeader* Next = nullptr;
    uintptr_t Reserved = 0;
};

inline constexpr uint32_t kHeaderDone = 1;
inline constexpr uint32_t kHeaderPrepared = 2;

// 0 is success; a backend's failure codes are its own (ALSA: negative errno).
using WaveResult = int;
inline constexpr WaveResult kWaveOk = 0;
// A device without a clock shared with other processes refuses timed calls.
inline constexpr WaveResult kWaveUntimed = -EOPNOTSUPP;

enum class WaveNotification { Open, Done, Close };

// A frame of a stream paired with the moment it passes the converter, on
// CLOCK_MONOTONIC: what lines a playback up with a recording made at the
// same time. Frames count from the stream's first frame.
struct StreamClock {
    uint64_t Frame = 0;
    int64_t Nanoseconds = 0;
};

// CLOCK_MONOTONIC now, in nanoseconds.
int64_t MonotonicNanoseconds();

class WaveOutEvent : public QEvent {
public:
    WaveOutEvent(WaveNotification what, WaveHeader* header)
        : QEvent(EventType()), What(what), Header(header) {}
    static QEvent::Type EventType();
    WaveNotification What;
    WaveHeader* Header;  // the returned buffer, for Done

    // Posts a notification from any thread. Qt's queue hands the event over
    // through locks that ThreadSanitizer cannot see; this lock, taken again
    // by the receiver through Received, makes the hand-over visible, so the
    // sanitizer runs report real races only.
    static void Post(QObject* receiver, WaveNotification what, WaveHeader* header);
    // Called by the receiver before it reads a posted event (of any of the
    // wave services).
    static void Received();
};

// Posts event to receiver under the hand-over lock that Received takes.
void PostWaveEvent(QObject* receiver, QEvent* event);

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
    virtual WaveResult Reset() = 0;   // every queued buffer comes back at once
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
    virtual WaveResult Open(int deviceId, const WaveFormat& format, int32_t bufferBytes,
                            QObject* receiver, std::unique_ptr<WaveOutDevice>& device) = 0;
    virtual std::string ErrorText(WaveResult code) const = 0;
    // Descriptions of the playback devices, for the window's device list.
    virtual std::vector<std::string> DeviceNames() const = 0;
};

}  // namespace orv
