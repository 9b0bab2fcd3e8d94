/*
 * Splits the suite's interleaved samples into one buffer per channel behind leadFrames of zeros,
 * passes them through the path, and interleaves the result back into float Audio at the suite's
 * rate and channel count.
 */
#include "SuiteRecordings.h"

namespace orv::measure::test {

Audio RecordSuite(const SuiteSettings& s, const SuitePath& path, int64_t leadFrames)
{
    const std::vector<float> suite = MakeSuite(s);
    const auto channels = static_cast<size_t>(s.Channels);
    const auto lead = static_cast<size_t>(leadFrames);
    SuiteChannels x(channels, std::vector<double>(suite.size() / channels + lead, 0.0));
    for (size_t i = 0; i < suite.size() / channels; ++i)
        for (size_t c = 0; c < channels; ++c)
            x[c][i + lead] = suite[i * channels + c];
    const SuiteChannels y = path(std::move(x));
    Audio a;
    a.Rate = s.Rate;
    a.Channels = s.Channels;
    // The length comes from channel 0 of the path's output, so every other channel must be at
    // least that long.
    a.Samples.resize(y[0].size() * channels);
    for (size_t i = 0; i < y[0].size(); ++i)
        for (size_t c = 0; c < channels; ++c)
            a.Samples[i * channels + c] = static_cast<float>(y[c][i]);
    return a;
}

}  // namespace orv::measure::test
