#include "generator/files/WaveFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "common/NumberText.h"
#include "common/FileBytes.h"
#include "generator/synth/BlockRender.h"

namespace orv {

namespace {

constexpr int64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

void Put16(uint8_t* at, uint32_t v)
{
    at[0] = static_cast<uint8_t>(v & 0xFFu);
    at[1] = static_cast<uint8_t>((v >> 8) & 0xFFu);
}

void Put32(uint8_t* at, uint32_t v)
{
    Put16(at, v & 0xFFFFu);
    Put16(at + 2, v >> 16);
}

void PutTag(uint8_t* at, const char (&tag)[5])
{
    std::memcpy(at, tag, 4);
}

// Collects frames in a fixed block so the memory used does not grow with the
// duration.
class BlockWriter {
public:
    explicit BlockWriter(const ByteSink& sink) : sink_(sink), block_(new uint8_t[kRenderBlockSize]) {}

    // Appends whole frames; a full block goes to the sink first.
    [[nodiscard]] bool Append(const uint8_t* data, size_t size)
    {
        while (size > 0) {
            if (used_ == kRenderBlockSize && !Flush())
                return false;
            const size_t n = std::min(size, kRenderBlockSize - used_);
            std::memcpy(block_.get() + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
        }
        return true;
    }

    [[nodiscard]] bool Flush()
    {
        if (used_ == 0)
            return true;
        const bool ok = sink_(block_.get(), used_);
        used_ = 0;
        return ok;
    }

private:
    const ByteSink& sink_;
    std::unique_ptr<uint8_t[]> block_;
    size_t used_ = 0;
};

// Frames from `next` up to and including the next progress point's frame.
int32_t BlockFrames(int64_t next, int64_t frames)
{
    const int64_t end = next == 0 ? 1 : next + kProgressInterval;
    return static_cast<int32_t>(std::min(end, frames) - next);
}

}  // namespace

std::optional<std::vector<uint8_t>> WaveFileHeader(int32_t channels, int64_t frames, int64_t sampleRate,
                                                   SampleFormat format)
{
    if ((channels != 1 && channels != 2) || frames < 0 || sampleRate <= 0)
        return std::nullopt;
    const int64_t frameBytes = channels * BytesPerSample(format);
    const size_t size = WaveHeaderSize(format);
    const int64_t overhead = static_cast<int64_t>(size) - 8;
    if (frames > (kMaxU32 - overhead) / frameBytes || sampleRate > kMaxU32 / frameBytes)
        return std::nullopt;
    const auto dataSize = static_cast<uint32_t>(frames * frameBytes);
    const bool isFloat = format == SampleFormat::Float32;

    std::vector<uint8_t> h(size);
    PutTag(&h[0], "RIFF");
    Put32(&h[4], static_cast<uint32_t>(overhead) + dataSize);
    PutTag(&h[8], "WAVE");
    PutTag(&h[12], "fmt ");
    Put32(&h[16], isFloat ? 18 : 16);
    Put16(&h[20], FormatTagOf(format));
    Put16(&h[22], static_cast<uint32_t>(channels));
    // Full 32-bit rates: three bytes and a zero would corrupt rates beyond 24 bits.
    Put32(&h[24], static_cast<uint32_t>(sampleRate));
    Put32(&h[28], static_cast<uint32_t>(sampleRate * frameBytes));
    Put16(&h[32], static_cast<uint32_t>(frameBytes));
    Put16(&h[34], BitsPerSample(format));
    size_t at = 36;
    if (isFloat) {
        Put16(&h[at], 0);  // no format extension
        PutTag(&h[at + 2], "fact");
        Put32(&h[at + 6], 4);
        Put32(&h[at + 10], static_cast<uint32_t>(frames));
        at += 14;
    }
    PutTag(&h[at], "data");
    Put32(&h[at + 4], dataSize);
    return h;
}

RenderResult RenderToStream(SynthState& s, SynthSwitches sw, NoiseSource& noise, const ByteSink& sink,
                            const RenderProgress& progress, Quantizer* quantizer)
{
    RenderResult result;
    if (!sink) {
        result.Status = RenderStatus::WriteFailed;
        return result;
    }
    s.Phase = 0.0;
    s.SampleIndex = 0;
    // Fixed at the start so that the data always matches the header, whatever
    // a message handled at a progress point recomputes or switches.
    const int64_t frames = s.SweepLength > 0 ? s.SweepLength : 0;
    const bool mono = sw.Mono;
    const size_t frameBytes = (mono ? 1 : 2) * static_cast<size_t>(quantizer ? quantizer->Bytes() : 2);

    // Block k is computed into one buffer while block k - 1 goes from the
    // other to the sink. Each block ends at a progress point, where the
    // switches may change.
    const size_t blockBytes = frameBytes * kProgressInterval;
    const std::unique_ptr<uint8_t[]> buffers(new uint8_t[2 * blockBytes]);
    BlockWriter out(sink);
    int32_t pending = 0;  // frames of the previous block not yet handed over
    uint8_t* pendingAt = nullptr;
    const std::function<bool()> handOver = [&] {
        if (pending == 0)
            return true;
        if (!out.Append(pendingAt, pending * frameBytes))
            return false;
        result.Frames += pending;
        pending = 0;
        return true;
    };
    BlockRender render(frames);

    for (int64_t i = 0, k = 0; i < frames; ++k) {
        const int32_t n = BlockFrames(i, frames);
        uint8_t* at = buffers.get() + (k % 2) * blockBytes;
        sw.Mono = mono;  // the layout stays as it started
        if (!render.Fill(s, sw, noise, n, at, handOver, quantizer)) {
            result.Status = RenderStatus::WriteFailed;
            return result;
        }
        pending = n;
        pendingAt = at;
        i += n;
        const int64_t last = i - 1;
        if (progress && last % kProgressInterval == 0) {
            const int32_t percent = RoundToInt(static_cast<double>(last) * 100.0 / frames).value_or(0);
            if (!progress(percent, sw)) {
                result.Status =
                    handOver() && out.Flush() ? RenderStatus::Cancelled : RenderStatus::WriteFailed;
                return result;
            }
        }
        if (s.SampleIndex < std::numeric_limits<int32_t>::max())
            ++s.SampleIndex;
    }
    result.Status = handOver() && out.Flush() ? RenderStatus::Complete : RenderStatus::WriteFailed;
    return result;
}

namespace {

SampleFormat FormatOf(const Quantizer* quantizer)
{
    return quantizer ? quantizer->Format() : SampleFormat::Int16;
}

std::optional<std::vector<uint8_t>> HeaderOf(const SynthState& s, bool mono, SampleFormat format)
{
    return WaveFileHeader(mono ? 1 : 2, s.SweepLength, s.SampleRate, format);
}

// Why no header can be written for the state, if so.
std::optional<ExportStatus> HeaderRefusal(const SynthState& s, bool mono, SampleFormat format)
{
    if (s.SweepLength < 1 || s.SampleRate < 1)
        return ExportStatus::SettingsRefused;
    if (!HeaderOf(s, mono, format))
        return ExportStatus::TooLong;
    return std::nullopt;
}

}  // namespace

ExportStatus WriteWave(const ByteSink& sink, SynthState& s, const SynthSwitches& sw, NoiseSource& noise,
                       const RenderProgress& progress, Quantizer* quantizer)
{
    if (const auto refusal = HeaderRefusal(s, sw.Mono, FormatOf(quantizer)))
        return *refusal;
    const auto header = HeaderOf(s, sw.Mono, FormatOf(quantizer));
    if (!sink || !sink(header->data(), header->size()))
        return ExportStatus::WriteFailed;
    switch (RenderToStream(s, sw, noise, sink, progress, quantizer).Status) {
        case RenderStatus::Complete:
            return ExportStatus::Complete;
        case RenderStatus::Cancelled:
            return ExportStatus::Cancelled;
        case RenderStatus::WriteFailed:
            break;
    }
    return ExportStatus::WriteFailed;
}

ExportStatus PrepareWaveExport(SynthState& s, const RecomputeInput& in, bool mono)
{
    if (!TextToFloat(in.Duration, in.DecimalSeparator))
        return ExportStatus::DurationNotANumber;
    if (fEditChange(s, in).StopOutput)
        return ExportStatus::SettingsRefused;
    return HeaderRefusal(s, mono, SampleFormat::Int16).value_or(ExportStatus::Ready);
}

ExportStatus WriteWaveFile(const std::string& path, SynthState& s, const SynthSwitches& sw,
                           NoiseSource& noise, const RenderProgress& progress, Quantizer* quantizer)
{
    if (const auto refusal = HeaderRefusal(s, sw.Mono, FormatOf(quantizer)))
        return *refusal;
    ReplacingFile file;
    if (!file.Open(path).Ok)
        return ExportStatus::WriteFailed;
    const int fd = file.Descriptor();
    const ByteSink sink = [fd](const uint8_t* data, size_t size) {
        return WriteAll(fd, {reinterpret_cast<const char*>(data), size});
    };
    const ExportStatus status = WriteWave(sink, s, sw, noise, progress, quantizer);
    // Anything else leaves the old file as it was: file gives up the new one.
    if (status != ExportStatus::Complete)
        return status;
    return file.Commit().Ok ? ExportStatus::Complete : ExportStatus::WriteFailed;
}

}  // namespace orv
