#!/usr/bin/env bash
# Runs `orv-measure run` RUNS times (default 20) through a private PipeWire
# graph's null sink and its monitor, beside `stress-ng --cpu 2` and again
# beside `stress-ng --cpu 4 --vm 1 --vm-bytes 256M`; prints for each load
# how many runs gave the loop's true result (latency 1024 samples, normal
# polarity, no drift, flat), how many of those were measured again first,
# how many were refused, and how many gave anything else with exit 0 (which
# must be none).
#   bench/measure-load.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${2:-build}
command -v stress-ng >/dev/null || { echo "stress-ng is not installed" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target orv-measure >/dev/null
measure=$(realpath "$build/bin/orv-measure")

. bench/pipewire-graph.sh
work=$(mktemp -d)
stress=
cleanup() {
    [ -n "$stress" ] && kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null
    pw_graph_stop
    rm -rf "$work"
}
trap cleanup EXIT
pw_graph_start "$work/graph"

# "right", "wrong" or "refused" for one run's exit status and JSON.
judge() {
    [ "$1" -eq 0 ] || { echo refused; return; }
    python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
levels = [p[1] for p in r["response"] if 30 <= p[0] <= 18000]
right = (abs(r["latency_samples"] - 1024) < 0.5 and r["polarity"] == "normal"
         and abs(r["drift_ppm"]) < 1 and max(levels) - min(levels) < 0.5)
print("right" if right else "wrong")' "$2"
}

for load in "--cpu 2" "--cpu 4 --vm 1 --vm-bytes 256M"; do
    # shellcheck disable=SC2086
    stress-ng $load --timeout 3600 >/dev/null 2>&1 &
    stress=$!
    right=0 repeated=0 refused=0 wrong=0
    for i in $(seq "$runs"); do
        status=0
        "$measure" run --output orvsink --input orvsink.monitor --json >"$work/out.json" 2>"$work/err.txt" || status=$?
        verdict=$(judge "$status" "$work/out.json")
        case $verdict in
            right) right=$((right + 1)) ;;
            wrong) wrong=$((wrong + 1)); echo "run $i gave a wrong result: $(head -c 300 "$work/out.json")" >&2 ;;
            refused) refused=$((refused + 1)); echo "run $i refused: $(tail -n 1 "$work/err.txt")" >&2 ;;
        esac
        if [ "$verdict" = right ] && grep -q "measured again" "$work/err.txt"; then repeated=$((repeated + 1)); fi
    done
    kill "$stress" 2>/dev/null && wait "$stress" 2>/dev/null
    stress=
    echo "stress-ng $load: $runs runs, $right right ($repeated of them measured again first), $refused refused, $wrong wrong"
done
