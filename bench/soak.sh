#!/usr/bin/env bash
# The generator window's looped sweep for SECONDS (default 600) in four
# passes: through ALSA to a private PulseAudio server and straight into a
# private PipeWire graph, each on the machine as it is and beside
# `stress-ng --cpu 2`. Each pass prints the CPU share, the memory at start
# and end, the messages shown, the silent gaps recorded at the sink and the
# underruns the server saw.
#   bench/soak.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_soak >/dev/null
status=0
for load in idle stress; do
    for backend in alsa pipewire; do
        echo "== $backend, $load"
        stress=
        if [ "$load" = stress ]; then
            if ! command -v stress-ng >/dev/null; then
                echo "stress-ng is not installed (apt-get install stress-ng)"
                status=1
                continue
            fi
            stress-ng --cpu 2 --timeout "$((seconds + 60))s" --quiet &
            stress=$!
        fi
        "$build/bin/bench_soak" "$seconds" "$backend" || status=1
        if [ -n "$stress" ]; then
            kill "$stress" 2>/dev/null || true
            wait "$stress" 2>/dev/null || true
        fi
    done
done
exit $status
