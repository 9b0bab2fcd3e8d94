#!/usr/bin/env bash
# Starts GENERATORS generators (default 4) ROUNDS times (default 20) with a
# synchronised ON on a private PipeWire graph; prints each round's onset
# spread at the sink in samples and the time from ON to the first sample,
# then the same time for a plain ON.
#   bench/sync.sh [ROUNDS] [GENERATORS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
generators=${2:-4}
build=${3:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_sync >/dev/null
exec "$build/bin/bench_sync" "$rounds" "$generators"
