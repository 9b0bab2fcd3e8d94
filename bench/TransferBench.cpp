// The streaming transfer estimate as a live caller would run it: 65536-point
// blocks at 48000 Hz, half overlapped, so that a block arrives every 32768
// frames (1.46 a second). Each update adds a block pair and makes the
// estimate (1/24-octave points and the impulse response). Reports the
// updates a second one core manages and the share of it the live pace takes.
//
//   bench_transfer
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "measure/Transfer.h"

namespace {

using namespace orv::measure;

void BM_TransferUpdate(benchmark::State& state)
{
    constexpr size_t kN = 65536;
    constexpr int32_t kRate = 48000;
    constexpr double kBlocksPerSecond = kRate / (kN / 2.0);
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> x(kN * 8), y(kN * 8);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = noise(gen);
        y[i] = 0.5 * x[i] + 0.01 * noise(gen);
    }
    TransferAccumulator sums(kN, static_cast<size_t>(state.range(0)));
    size_t at = 0;
    for (auto _ : state) {
        sums.Add(x.data() + at, y.data() + at);
        benchmark::DoNotOptimize(EstimateTransfer(sums, kRate, 0.25));
        at = (at + kN / 2) % (x.size() - kN);
    }
    state.counters["updates_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The percent of one core the live pace of kBlocksPerSecond takes.
    state.counters["live_cpu_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (kBlocksPerSecond * 100.0),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Every block since the start, and the last 16.
BENCHMARK(BM_TransferUpdate)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
