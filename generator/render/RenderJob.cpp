/*
 * Turns a generator memory or a script into segments, either tone or sweep passes or silences, and
 * writes them as one audio stream. A Walker replays the source and hands each segment to a
 * visitor. PlanRender walks once to sum the frames and find the channel count. WriteRender walks
 * again to write the header and the samples. Each pass is checked as the window checks an export,
 * through a HeadlessGenerator. Mono passes in a stereo file are widened by duplicating each
 * sample.
 */
#include "generator/render/RenderJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/NumberText.h"
#include "generator/render/HeadlessGenerator.h"
#include "scriptfile/ScriptFile.h"
#include "scriptfile/ScriptReader.h"

namespace orv {

namespace {

WalkResult Failure(std::string error)
{
    WalkResult r;
    r.Error = std::move(error);
    return r;
}

// The pass the window would export or play from its present controls, or
// the reason it cannot.
WalkResult PassOf(HeadlessGenerator& gen, int64_t line, Segment& out)
{
    // Mono needs no channel tick; otherwise at least one of left or right must be ticked.
    if (!gen.Mono() && !gen.AnyChannel())
        return Failure("neither the left nor the right channel is selected");
    if (const auto problem = gen.FrequencyProblem())
        return Failure(*problem);
    const std::string& duration = gen.Text(script::Edit::Duration);
    switch (PrepareWaveExport(gen.State, gen.Input(), gen.Mono())) {
        case ExportStatus::Ready:
            break;
        case ExportStatus::DurationNotANumber:
            return Failure("'" + duration + "' is not a valid floating point value");
        case ExportStatus::TooLong:
            return Failure(kExportTooLong);
        default: {
            // The frequencies are valid, so the duration was refused: beyond the
            // 32-bit sample count, or too short for a pass.
            const double samples =
                TextToFloat(duration, gen.DecimalSeparator()).value_or(0) * gen.State.SampleRate;
            // A count at or above 2147483647.5 exceeds the largest signed 32-bit value, so the
            // duration is reported as too long rather than too short.
            if (samples >= 2147483647.5)
                return Failure(kExportTooLong);
            return Failure("the duration " + duration + " s holds too few samples at " +
                           IntToText(gen.State.SampleRate) + " Hz");
        }
    }
    out.Line = line;
    out.Silence = false;
    // The frame count is the SweepLength that State holds once PrepareWaveExport has run.
    out.Frames = gen.State.SweepLength;
    out.Mono = gen.Mono();
    // State and switches are copied, so the segment can be rendered later, after the generator has
    // moved on to other lines.
    out.State = gen.State;
    out.Switches = gen.Switches();
    return {};
}

std::string LinePrefix(int64_t line)
{
    return "line " + IntToText(line) + ": ";
}

}  // namespace

int64_t LineCount(std::string_view text)
{
    const auto breaks = std::count(text.begin(), text.end(), '\n');
    // A last line without a newline still counts: "a\nb" gives 2, "a\n" gives 1 and empty text
    // gives 0.
    return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

WalkResult WalkMemory(const MemoryRecord& memory, int32_t rate, char sep, const SegmentVisitor& visit)
{
    HeadlessGenerator gen(rate, sep);
    gen.RecallMemory(memory);
    Segment pass;
    WalkResult r = PassOf(gen, 0, pass);
    if (r.ok())
        (void)visit(pass);
    return r;
}

std::optional<int64_t> DelayFrames(double seconds, int32_t rate)
{
    // The runner counts steps until the count reaches ten times the time.
    constexpr double kMaxSteps = 1e12;
    const double tenths = seconds * 10.0;
    // NaN fails the comparison and is refused, as is any rate that is not positive.
    if (!(tenths < kMaxSteps) || rate <= 0)
        return std::nullopt;
    // The time becomes whole tenths rounded up, with at least one step. For example, 0.25 s gives
    // 2.5 tenths and so 3 steps.
    const auto steps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(tenths)));
    // steps x rate / 10, halves to even.
    const int64_t scaled = steps * rate;
    int64_t frames = scaled / 10;
    const int64_t rest = scaled % 10;
    // With 3 steps at 44100 Hz, scaled is 132300 and the result is 13230 frames. A remainder of
    // exactly 5 rounds to the even count, so 44105 gives 4410 while 44115 gives 4412.
    if (rest > 5 || (rest == 5 && frames % 2 != 0))
        ++frames;
    return frames;
}

WalkResult WalkScript(std::string_view text, int32_t rate, char sep, const SegmentVisitor& visit)
{
    HeadlessGenerator gen(rate, sep);
    script::LineReader reader{std::string(text)};
    const int64_t lines = LineCount(text);
    WalkResult result;
    // Lines are numbered from 1, so errors and segments carry the line number a user sees.
    for (int64_t n = 1; n <= lines; ++n) {
        const script::LineFields fields = script::SplitLine(reader.NextLine());
        const std::string& keyword = fields.Field(1);
        if (script::IsComment(keyword))
            continue;
        const auto command = script::CommandOf(keyword);
        if (!command)
            return Failure(script::InvalidCommandText(n));
        Segment segment;
        switch (*command) {
            case script::Command::Tone:
            case script::Command::Sweep: {
                if (const script::ReadResult read = gen.ReadScriptLine(*command, fields); !read.ok())
                    return Failure(LinePrefix(n) + read.error);
                // Position and phase are reset before each pass, as pressing start would reset
                // them.
                gen.PrepareStart();
                if (WalkResult pass = PassOf(gen, n, segment); !pass.ok())
                    return Failure(LinePrefix(n) + pass.Error);
                break;
            }
            case script::Command::Delay: {
                const script::DelayTime delay = script::DelaySeconds(fields, sep);
                if (!delay.ok())
                    return Failure(LinePrefix(n) + delay.error);
                const auto frames = DelayFrames(delay.seconds, rate);
                if (!frames)
                    return Failure(LinePrefix(n) + kExportTooLong);
                segment.Line = n;
                segment.Silence = true;
                segment.Frames = *frames;
                break;
            }
            case script::Command::Pause:
                continue;  // nobody is there to press OK
            case script::Command::Repeat:
                // The walk ends here with a note. Segments already visited are kept, and the
                // script is not looped.
                result.Notes.push_back(LinePrefix(n) + "repeat: the script is rendered once");
                return result;
            case script::Command::End:
                return result;
        }
        // A false answer from the visitor ends the walk without an error.
        if (!visit(segment))
            return result;
    }
    return result;
}

RenderPlan PlanRender(const Walker& walk, int32_t rate, SampleFormat format)
{
    RenderPlan plan;
    plan.Rate = rate;
    plan.Format = format;
    int64_t lastLine = 0;
    WalkResult r = walk([&](const Segment& s) {
        plan.Frames += s.Frames;
        lastLine = s.Line;
        // The plan becomes stereo as soon as a stereo tone or sweep appears; silences and mono
        // passes leave the channel count alone.
        if (!s.Silence && !s.Mono)
            plan.Channels = 2;
        // Stops past the largest WAVE file, long before the sum could overflow.
        return plan.Frames <= int64_t{1} << 32;
    });
    plan.Notes = std::move(r.Notes);
    if (!r.ok()) {
        plan.Error = std::move(r.Error);
        return plan;
    }
    // The header check catches totals the WAVE format cannot hold, and the error names the last
    // line walked.
    if (!WaveFileHeader(plan.Channels, plan.Frames, rate, format))
        plan.Error = (lastLine > 0 ? LinePrefix(lastLine) : std::string()) + kExportTooLong;
    return plan;
}

namespace {

// Mono samples in, frames with the sample on both channels out.
class Widener {
public:
    Widener(const ByteSink& out, size_t sampleBytes)
        : out_(out), sampleBytes_(sampleBytes), block_(new uint8_t[2 * kRenderBlockSize])
    {
    }

    bool operator()(const uint8_t* data, size_t size)
    {
        while (size > 0) {
            // Each chunk is cut down to whole samples. With 3-byte samples and 10 bytes left, 9
            // bytes are widened.
            const size_t n = std::min(size, kRenderBlockSize) / sampleBytes_ * sampleBytes_;
            if (n == 0)
                return false;  // the core hands over whole samples only
            for (size_t i = 0; i < n; i += sampleBytes_) {
                // Sample i lands at byte 2i, followed by its copy, so left and right carry the
                // same value.
                uint8_t* at = block_.get() + 2 * i;
                std::memcpy(at, data + i, sampleBytes_);
                std::memcpy(at + sampleBytes_, data + i, sampleBytes_);
            }
            if (!out_(block_.get(), 2 * n))
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

private:
    const ByteSink& out_;
    size_t sampleBytes_;
    std::unique_ptr<uint8_t[]> block_;
};

// Zero bytes are silence in every format.
RenderStatus WriteSilence(int64_t frames, size_t frameBytes, const ByteSink& sink,
                          const std::function<bool()>& keepGoing)
{
    const std::unique_ptr<uint8_t[]> zeros(new uint8_t[kRenderBlockSize]());
    // The byte count is frames × frame bytes, computed in 64 bits.
    uint64_t left = static_cast<uint64_t>(frames) * frameBytes;
    while (left > 0) {
        // Cancellation is checked once per block.
        if (!keepGoing())
            return RenderStatus::Cancelled;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kRenderBlockSize));
        if (!sink(zeros.get(), n))
            return RenderStatus::WriteFailed;
        left -= n;
    }
    return RenderStatus::Complete;
}

}  // namespace

RenderStatus WriteRender(const Walker& walk, const RenderPlan& plan, const ByteSink& sink, NoiseSource& noise,
                         const std::function<bool()>& keepGoing, Quantizer* quantizer)
{
    // Without a quantizer the core writes 16-bit samples, so a plan for any other format is
    // refused.
    const SampleFormat format = quantizer ? quantizer->Format() : SampleFormat::Int16;
    const auto header = WaveFileHeader(plan.Channels, plan.Frames, plan.Rate, plan.Format);
    if (!plan.ok() || !header || format != plan.Format)
        return RenderStatus::WriteFailed;
    // With WaveHeader false, only the raw samples are written.
    if (plan.WaveHeader && !sink(header->data(), header->size()))
        return RenderStatus::WriteFailed;
    const bool stereoFile = plan.Channels == 2;
    const auto sampleBytes = static_cast<size_t>(BytesPerSample(format));
    Widener widener(sink, sampleBytes);
    const ByteSink widened = [&widener](const uint8_t* data, size_t size) { return widener(data, size); };
    // The progress callback ignores its arguments and only asks whether to go on.
    const RenderProgress progress = [&keepGoing](int32_t, SynthSwitches&) { return keepGoing(); };

    RenderStatus status = RenderStatus::Complete;
    int64_t written = 0;
    const WalkResult r = walk([&](const Segment& seg) {
        if (seg.Silence) {
            // Silence spans every channel of the file, including silence in a stereo file.
            status = WriteSilence(seg.Frames, sampleBytes * plan.Channels, sink, keepGoing);
        } else {
            SynthState s = seg.State;
            // Only mono passes in a stereo file go through the widener; everything else goes
            // straight to the sink.
            const ByteSink& target = stereoFile && seg.Mono ? widened : sink;
            const RenderResult rendered = RenderToStream(s, seg.Switches, noise, target, progress, quantizer);
            status = rendered.Status;
            // A pass that yields a different frame count from the one the plan counted is a
            // failure.
            if (status == RenderStatus::Complete && rendered.Frames != seg.Frames)
                status = RenderStatus::WriteFailed;
        }
        written += seg.Frames;
        return status == RenderStatus::Complete;
    });
    // A second walk that differs from the first would break the header.
    if (status == RenderStatus::Complete && (!r.ok() || written != plan.Frames))
        return RenderStatus::WriteFailed;
    return status;
}

}  // namespace orv
