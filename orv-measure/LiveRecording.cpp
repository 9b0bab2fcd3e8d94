/*
 * Picks a live input by name, checks a --seconds value, and records from the input under the Qt
 * event loop. RecordLive opens a LiveCapture on the input's description. On each Received signal
 * it takes the frames recorded since the last call, trims them to the limit and hands them to
 * calls.Samples, calling calls.Line at each whole second fed. The handlers share status, fed and
 * ended by reference; ended stops a second exit and any feeding after the end. A quit signal ends
 * either with the last line or with the calls.Interrupted failure.
 */
#include "orv-measure/LiveRecording.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/PrintableText.h"
#include "generator/analyser/LiveCapture.h"
#include "generator/analyser/LiveInput.h"
#include "generator/loopback/MeasureDevices.h"
#include "generator/soundsystem/AlsaPcms.h"
#include "orv-measure/Messages.h"
#include "orv-measure/QuitSignals.h"

namespace orv::measure {

std::optional<std::string> PickLiveInput(const std::string& given, LiveInputChoice& choice)
{
    DeviceSources inputs = SystemDevices();
    orv::ListAlsaPcms(true, inputs.AlsaNames, inputs.AlsaDescriptions);
    const DevicePick pick = PickDevice(MeasureInputs(inputs), given, "input");
    if (!pick.Device)
        return pick.Error;
    // A device with Id -1 is refused, since calibrations are kept by device name and the input
    // must be named to match one.
    if (pick.Device->Id == -1)
        return std::string("give the input by its name: a calibration belongs to one device");
    choice.Name = pick.Device->Name;
    choice.Description = pick.Device->Description;
    return std::nullopt;
}

std::optional<double> LiveSeconds(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Rejects empty text, trailing characters, range errors, infinities, NaN, zero, negatives and
    // anything above 1e6: "2.5" gives 2.5, while "2.5s" gives nothing.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(v) || v <= 0.0 ||
        v > 1e6)
        return std::nullopt;
    return v;
}

int RecordLive(const LiveInputChoice& input, std::optional<double> seconds, const LiveCalls& calls)
{
    using namespace orv::analyser;
    const std::string shown = "\"" + input.Description + "\"";
    LiveSettings settings;
    settings.FftSize = kMinFftSize;
    // Buffers of 20 ms: a line's second ends with one.
    LiveCapture capture(OpenSystemInput(input.Description), shown, kLiveRate, kLiveChannels,
                        static_cast<size_t>(kLiveRate / 50.0), settings);
    capture.SetTimings(std::chrono::milliseconds(0), kRetryInterval, kStallLimit);

    // The limit is in frames: 2.5 s at 48000 Hz gives 120000. Without seconds it is UINT64_MAX,
    // which fed never reaches.
    const uint64_t limit = seconds ? static_cast<uint64_t>(std::llround(*seconds * kLiveRate)) : UINT64_MAX;
    int status = 0;
    bool recorded = false;
    bool ended = false;
    uint64_t seen = 0;  // the analysis's recorded frames already taken
    uint64_t fed = 0;   // frames handed on
    uint64_t lined = 0;
    std::vector<std::vector<double>> stretch(kLiveChannels);
    // Ends the recording. It fails when nothing was fed, else makes the last Line call with the
    // seconds fed. The ended flag makes later calls from the limit or the interrupt path do
    // nothing.
    const auto end = [&] {
        if (ended)
            return;
        ended = true;
        if (status == 0 && fed == 0)
            status = Fail("nothing but silence was recorded from " + shown);
        else if (status == 0)
            status = calls.Line(static_cast<double>(fed) / kLiveRate, true);
        QCoreApplication::exit(status);
    };
    QObject::connect(
        &capture, &LiveCapture::StatusChanged, &capture, [&](const QString& text, bool recording) {
            // A close before any recording means the input never opened. Setting ended directly
            // keeps end() from adding a second message.
            if (!recording && !recorded) {
                status = Fail("cannot record from " + shown + ": " + capture.OpenError());
                ended = true;
                QCoreApplication::exit(status);
                return;
            }
            // Only what follows the start is news: an input lost, or back.
            if (recorded)
                std::fprintf(stderr, "orv-measure: %s\n", orv::PrintableText(text.toStdString()).c_str());
            // Latches: once true, it stays true through losses and reopenings.
            recorded = recorded || recording;
        });
    QObject::connect(&capture, &LiveCapture::Received, &capture, [&] {
        if (ended)
            return;
        const LiveAnalysis& a = capture.Analysis();
        // A reopened input starts its count afresh.
        if (a.RecordedFrames() < seen)
            seen = 0;
        // The frames recorded since the last call, capped by HeardFrames. With seen at 9600 and
        // RecordedFrames at 10560, fresh is 960, one 20 ms buffer.
        const uint64_t fresh = std::min(a.RecordedFrames() - seen, a.HeardFrames());
        seen = a.RecordedFrames();
        if (fresh > 0) {
            // The history may hold fewer than were recorded since the last
            // call; of those, the first are wanted when the end is near.
            for (int c = 0; c < kLiveChannels; ++c) {
                std::vector<double>& x = stretch[static_cast<size_t>(c)];
                x = a.Latest(c, static_cast<size_t>(fresh));
                // Keeps at most limit - fed, which cannot underflow because fed only ever grows by
                // trimmed sizes. With limit 120000 and fed 119500, a 960-frame stretch is cut to
                // 500.
                x.resize(static_cast<size_t>(std::min<uint64_t>(x.size(), limit - fed)));
            }
            // Channel 0's length stands for every channel's, as all are trimmed alike.
            if (!stretch[0].empty()) {
                calls.Samples(stretch);
                fed += stretch[0].size();
            }
        }
        // Checked before the per-second line, so a limit that falls on a whole second gives only
        // the last line.
        if (fed >= limit) {
            end();
            return;
        }
        // One line per whole second crossed. With fed at 48960, 48960 / 48000 is 1, which exceeds
        // lined 0, so Line gets 1.02 s. Further buffers in the same second add no line.
        if (fed / static_cast<uint64_t>(kLiveRate) > lined) {
            lined = fed / static_cast<uint64_t>(kLiveRate);
            status = calls.Line(static_cast<double>(fed) / kLiveRate, false);
            // A non-zero status from Line ends the loop without a last line.
            if (status != 0) {
                ended = true;
                QCoreApplication::exit(status);
            }
        }
    });
    QuitSignals quit;
    const auto interrupt = [&] {
        // With no Interrupted text, or after the end, the signal ends as the limit would. end()
        // does nothing when already ended.
        if (calls.Interrupted.empty() || ended) {
            end();
            return;
        }
        ended = true;
        status = Fail(calls.Interrupted);
        QCoreApplication::exit(status);
    };
    if (!quit.Watch(interrupt))
        return Fail(std::string("cannot watch for interrupts: ") + std::strerror(errno));
    // Deferred with a zero timer, so Start runs inside the event loop after every handler is
    // connected.
    QTimer::singleShot(0, &capture, &LiveCapture::Start);
    QCoreApplication::exec();
    // The status of whichever handler exited the loop.
    return status;
}

}  // namespace orv::measure
