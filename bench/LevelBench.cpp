// The sound level meter on a 48000 Hz stereo recording of noise, A-weighted
// and Fast, with and without third-octave bands; the recording's length in
// seconds is the argument, and seconds_per_s how many seconds of sound a
// second of work measures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "measure/SoundLevel.h"

namespace {

using namespace orv::measure;

Audio Noise(int64_t seconds)
{
    Audio a;
    a.Rate = 48000;
    a.Channels = 2;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    a.Samples.resize(static_cast<size_t>(seconds * a.Rate * a.Channels));
    for (float& v : a.Samples)
        v = sample(random);
    return a;
}

void Meter(benchmark::State& state, int bandsPerOctave)
{
    const Audio a = Noise(state.range(0));
    const LevelSettings s{FrequencyWeighting::A, TimeWeighting::Fast, bandsPerOctave};
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureLevels(a, s, nullptr));
    state.counters["seconds_per_s"] = benchmark::Counter(
        static_cast<double>(state.range(0) * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LevelStereo48k(benchmark::State& state)
{
    Meter(state, 0);
}
BENCHMARK(BM_LevelStereo48k)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_LevelThirdOctavesStereo48k(benchmark::State& state)
{
    Meter(state, 3);
}
BENCHMARK(BM_LevelThirdOctavesStereo48k)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
