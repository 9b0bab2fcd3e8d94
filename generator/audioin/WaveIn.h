#pragma once
// The wave-in service: recording in the shape of the wave-out service. The
// caller queues empty buffers; a backend fills them in queue order on a
// thread of its own and posts WaveInEvent notifications (open, data, overrun,
// closed) to a receiver QObject, so they are handled on the receiver's thread.
// Formats are 16-bit PCM (FormatTag 1) or 32-bit float (FormatTag 3),
// interleaved, as WaveFormat describes them.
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

// Data: a buffer comes back, BytesRecorded of it filled (less than its length
// only when recording stopped). Overrun: recorded frames were lost, because
// no buffer was queued or the sound system overran; Lost says how many where
// the backend knows. Failure: the device is lost (Code says why); every
// queued buffer has come back and nothing more is recorded.
enum class WaveInNotification { Open, Data, Overrun, Failure, Close };

class WaveInEvent : public HandOverEvent {
public:
    WaveInEvent(WaveInNotification what, WaveHeader* header, uint64_t lost, WaveResult code)
        : HandOverEvent(EventType()), What(what), Header(header), Lost(lost), Code(code)
    {
    }
    static QEvent::Type EventType();
    WaveInNotification What;
    WaveHeader* Header;  // the filled buffer, for Data
    uint64_t Lost;       // frames, for Overrun (0: not known)
    WaveResult Code;     // for Failure

    // Posts from any thread, through the hand-over: the receiver calls
    // ReceiveHandOver before it reads it.
    static void Post(QObject* receiver, WaveInNotification what, WaveHeader* header = nullptr,
                     uint64_t lost = 0, WaveResult code = kWaveOk);
};

// One open recording device. Nothing is recorded before Start. Buffers come
// back in the order they were added. Close returns at once: every buffer
// still queued comes back (partly filled ones with what they hold), then
// Close is posted and nothing follows it. Destroying the device joins its
// thread; notifications not yet delivered are dropped by Qt with it.
// Every call returns at once; a command reaches the backend's thread in call
// order.
class WaveInDevice {
public:
    virtual ~WaveInDevice() = default;
    virtual WaveResult AddBuffer(WaveHeader* header) = 0;
    virtual WaveResult Start() = 0;
    virtual WaveResult Stop() = 0;   // the buffer being filled comes back
    virtual WaveResult Reset() = 0;  // stops, and every queued buffer comes back
    virtual WaveResult Close() = 0;
    // The latest pairing the device knows of a recorded frame (counted from
    // the first frame recorded since Start) with when it entered the input;
    // nothing before recording starts or from a backend that cannot tell.
    virtual std::optional<StreamClock> Clock() const { return std::nullopt; }
};

class WaveInService {
public:
    virtual ~WaveInService() = default;
    // deviceId -1 is the system's default input; k >= 0 is DeviceNames()[k].
    // On success the Open notification is posted to receiver, which must
    // outlive the device.
    virtual WaveResult Open(int deviceId, const WaveFormat& format, QObject* receiver,
                            std::unique_ptr<WaveInDevice>& device) = 0;
    virtual std::string ErrorText(WaveResult code) const = 0;
    // Descriptions of the recording devices, for a device list.
    virtual std::vector<std::string> DeviceNames() const = 0;
    // Whether device k is one a measurement's device list shows: not one of
    // ALSA's plug-ins, nor a card a sound server holds.
    virtual bool Listed(int deviceId) const { return deviceId >= 0; }
};

}  // namespace orv
