#!/usr/bin/env bash
# Ten minutes (or the given seconds) of the generator window's output on a
# private PulseAudio server; prints the CPU share, the memory at start and
# end, the messages shown and the underruns the server logged.
#   bench/soak.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_soak >/dev/null
exec "$build/bin/bench_soak" "$seconds"
