/*
 * Compares one channel of a reference recording with one channel of a measured recording and
 * prints their transfer function, as a summary or as JSON. TransferCommand first turns the valued
 * options into block size, block count and channel numbers through Whole, and refuses a bad one
 * before any file is read. ReadChannel then reads each file, takes the asked channel out of the
 * interleaved samples, and refuses a channel that does not exist, holds non-finite samples or is
 * all zero. Both channels must share one rate; AnalyseTransfer does the measuring, and its result
 * or error decides the output and the exit status.
 */
#include "orv-measure/TransferCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "measure/Transfer.h"
#include "measure/TransferReport.h"
#include "measure/WaveData.h"
#include "orv-measure/Messages.h"

namespace orv::measure {

namespace {

// A whole number written in full, within 0 to 10^9.
std::optional<long> Whole(const std::string& text)
{
    // Only plain decimal digits pass, so a sign, a space, a fraction or an exponent is refused;
    // ten digits at most keeps strtol in range, and leading zeros are kept ("0010" reads 10).
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // errno is cleared first so that only an overflow reported by this strtol call refuses the
    // number.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v > 1000000000L)
        return std::nullopt;
    return v;
}

// One channel of a file, as doubles, with the file's rate.
struct Channel {
    std::vector<double> Samples;
    int32_t Rate = 0;
};

// The channel (from 1) of the file, or why not.
std::optional<Channel> ReadChannel(const std::string& path, int channel, const std::string& option,
                                   std::string& problem)
{
    const AudioRead read = ReadAudioFile(path);
    if (!read.Data) {
        problem = path + ": " + read.Error;
        return std::nullopt;
    }
    const Audio& a = *read.Data;
    // The channel counts from 1; for example "--channel 3" on a stereo file ends with "--channel
    // 3: FILE has 2 channels".
    if (channel > a.Channels) {
        problem = option + " " + std::to_string(channel) + ": " + path + " has " +
                  std::to_string(a.Channels) + (a.Channels == 1 ? " channel" : " channels");
        return std::nullopt;
    }
    Channel c;
    c.Rate = a.Rate;
    c.Samples.resize(static_cast<size_t>(a.Frames()));
    bool silent = true;
    for (size_t i = 0; i < c.Samples.size(); ++i) {
        // Samples are interleaved by frame: frame 5, channel 2 of a stereo file is index 5 * 2 + 1
        // = 11.
        const float v = a.Samples[i * static_cast<size_t>(a.Channels) + static_cast<size_t>(channel - 1)];
        if (!std::isfinite(v)) {
            problem = path + ": channel " + std::to_string(channel) + " holds samples that are not numbers";
            return std::nullopt;
        }
        // A channel stays silent only if every sample is exactly zero; a file with no frames is
        // therefore called silent too.
        silent = silent && v == 0.0f;
        c.Samples[i] = v;
    }
    if (silent) {
        problem = path + ": channel " + std::to_string(channel) + " is silent";
        return std::nullopt;
    }
    return c;
}

}  // namespace

// args[0] is the command word itself, so three entries mean the two paths follow it.
int TransferCommand(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& values, bool json)
{
    if (args.size() != 3)
        return Fail("transfer takes the reference and the measured file (see orv-measure --help)");
    TransferSettings settings;
    // Index 0 is the reference's channel and index 1 the measurement's; both default to the first
    // channel.
    int channels[2] = {1, 1};
    for (const auto& [name, text] : values) {
        // Each value is parsed as a whole number before its option is looked at, since every
        // option here takes one.
        const std::optional<long> v = Whole(text);
        if (name == "--fft") {
            // A power of two has a single bit set, so v & (v - 1) is zero only for it: 16384 &
            // 16383 gives 0, while 1000 & 999 does not.
            if (!v || *v < static_cast<long>(kMinTransferFft) || *v > static_cast<long>(kMaxTransferFft) ||
                (*v & (*v - 1)) != 0)
                return Fail("--fft " + text + " is not a power of two from " +
                            std::to_string(kMinTransferFft) + " to " + std::to_string(kMaxTransferFft));
            settings.FftSize = static_cast<size_t>(*v);
        } else if (name == "--average") {
            // Zero means every block; any other count must reach the minimum.
            if (!v || (*v != 0 && *v < static_cast<long>(kMinTransferBlocks)))
                return Fail("--average " + text + " is not 0 (every block) or a whole number of at least " +
                            std::to_string(kMinTransferBlocks));
            settings.Averages = static_cast<size_t>(*v);
        } else {
            // The only names left here are --reference-channel and --channel, since main refuses
            // any option outside kTransferOptions before this runs.
            if (!v || *v < 1 || *v > 1024)
                return Fail(name + " " + text + " is not a channel, counted from 1");
            channels[name == "--channel" ? 1 : 0] = static_cast<int>(*v);
        }
    }
    // problem is shared by both reads and is filled only by the one that fails.
    std::string problem;
    // The reference is read first, so when both files are bad its problem is the one reported.
    const std::optional<Channel> reference =
        ReadChannel(args[1], channels[0], "--reference-channel", problem);
    if (!reference)
        return Fail(problem);
    const std::optional<Channel> measured = ReadChannel(args[2], channels[1], "--channel", problem);
    if (!measured)
        return Fail(problem);
    if (reference->Rate != measured->Rate)
        return Fail(args[1] + " is at " + std::to_string(reference->Rate) + " Hz and " + args[2] + " at " +
                    std::to_string(measured->Rate) + " Hz: the rates must be the same");
    const TransferOutcome outcome =
        AnalyseTransfer(reference->Samples, measured->Samples, reference->Rate, settings);
    if (!outcome.Result)
        return Fail(args[2] + " against " + args[1] + ": " + outcome.Error);
    // The JSON also carries both channel numbers; the summary does not.
    return PrintResult(json ? TransferJsonText(*outcome.Result, {channels[0], channels[1]})
                            : TransferSummaryText(*outcome.Result),
                       "the result");
}

}  // namespace orv::measure
