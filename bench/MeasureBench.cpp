// The analysis of a 96000 Hz stereo recording of the test signal: the sweep's
// length is the argument (in tenths of a second); 26 makes a recording of
// about 10 s, 50 the default signal. And the suite: its making, and the
// analysis of its recording at 96000 Hz stereo. And the tone measurement
// that the live Analyser makes of each channel with every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "measure/Analysis.h"
#include "measure/Suite.h"
#include "measure/TestSignal.h"
#include "measure/ToneAnalysis.h"

namespace {

using namespace orv::measure;

void BM_AnalyseStereo96k(benchmark::State& state)
{
    SweepSettings s;
    s.Rate = 96000;
    s.Channels = 2;
    s.Length = static_cast<double>(state.range(0)) / 10.0;
    const std::vector<float> signal = MakeSignal(s);
    // Half the level, 300 samples late.
    Audio recording;
    recording.Rate = s.Rate;
    recording.Channels = 2;
    recording.Samples.assign(signal.size(), 0.0f);
    for (size_t i = 600; i < signal.size(); ++i)
        recording.Samples[i] = 0.5f * signal[i - 600];
    for (auto _ : state) {
        const AnalysisOutcome out = Analyse(s, recording, AnalysisOptions{});
        if (!out.Result)
            state.SkipWithError(out.Error.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["recording_s"] = static_cast<double>(recording.Frames()) / s.Rate;
}
BENCHMARK(BM_AnalyseStereo96k)->Arg(26)->Arg(50)->Unit(benchmark::kMillisecond);

// The suite at the argument's rate, stereo; its length in seconds.
void BM_MakeSuite(benchmark::State& state)
{
    const SuiteSettings s{static_cast<int32_t>(state.range(0)), 2};
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeSuite(s));
    state.counters["suite_s"] = static_cast<double>(SuiteLayoutOf(s).TotalFrames) / s.Rate;
}
BENCHMARK(BM_MakeSuite)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

void BM_AnalyseSuiteStereo96k(benchmark::State& state)
{
    const SuiteSettings s{96000, 2};
    const std::vector<float> suite = MakeSuite(s);
    // Half the level, 300 samples late, a second of silence before.
    Audio recording;
    recording.Rate = s.Rate;
    recording.Channels = 2;
    const size_t lead = 2 * static_cast<size_t>(s.Rate) + 600;
    recording.Samples.assign(suite.size() + lead, 0.0f);
    for (size_t i = 0; i < suite.size(); ++i)
        recording.Samples[i + lead] = 0.5f * suite[i];
    for (auto _ : state) {
        const SuiteOutcome out = AnalyseSuite(s, recording, SuiteOptions{});
        if (!out.Result)
            state.SkipWithError(out.Error.c_str());
        benchmark::DoNotOptimize(out);
    }
    state.counters["recording_s"] = static_cast<double>(recording.Frames()) / s.Rate;
}
BENCHMARK(BM_AnalyseSuiteStereo96k)->Unit(benchmark::kMillisecond);

// A readout of the live Analyser: frequency, level, THD and THD+N of the
// newest 50 ms at 48000 Hz, a 997 Hz tone at -20 dBFS with noise at about
// -120 dBFS.
void BM_ToneReadout50ms(benchmark::State& state)
{
    std::vector<double> x(2400);
    uint32_t seed = 1;
    for (size_t n = 0; n < x.size(); ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed) / 4294967296.0 - 0.5) * 3.5e-6;
        x[n] = 0.1 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(n) / 48000.0) + noise;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureDistortion(x, 48000, false));
}
BENCHMARK(BM_ToneReadout50ms)->Unit(benchmark::kMicrosecond);

}  // namespace
