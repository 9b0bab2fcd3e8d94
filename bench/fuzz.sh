#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds each, two at a time
# and niced, then prints each target's executions and findings.
#   bench/fuzz.sh SECONDS [BUILD_DIR [TARGET...]]
# BUILD_DIR defaults to build-fuzz; TARGETs (e.g. fuzz_render) pick some of
# the campaigns, all by default.
# The corpus grows in BUILD_DIR/fuzz/<target>/corpus (seeded from the
# committed one, kept between runs); crashes, leaks and timeouts land in
# BUILD_DIR/fuzz/<target>/findings. A finding is fixed with its input added
# to the committed corpus, which the unit tests replay.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: bench/fuzz.sh SECONDS [BUILD_DIR]}
build=${2:-build-fuzz}
targets=(fuzz_preset:tests/files/corpus
         fuzz_scriptfile:tests/scriptfile/corpus
         fuzz_numbertext:tests/common/corpus
         fuzz_render:tests/render/corpus
         fuzz_recording:tests/measure/corpus)
if [ $# -gt 2 ]; then
  picked=()
  for name in "${@:3}"; do
    found=
    for entry in "${targets[@]}"; do
      if [ "${entry%%:*}" = "$name" ]; then picked+=("$entry"); found=1; fi
    done
    [ -n "$found" ] || { echo "fuzz.sh: no target $name" >&2; exit 2; }
  done
  targets=("${picked[@]}")
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "${targets[@]%%:*}" -j2 >/dev/null

run() {
  local target=$1 seed=$2 dir="$build/fuzz/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  # Niced on a shared machine an input may wait long for the CPU; a real
  # hang still ends the run.
  # New inputs go to the first folder only, so the committed seed stays as it is.
  nice -n 19 "$build/bin/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/corpus" "$seed" \
    >"$dir/log" 2>&1 || true
}

pids=()
for entry in "${targets[@]}"; do
  run "${entry%%:*}" "${entry#*:}" &
  pids+=($!)
  # Two campaigns at a time: one per core.
  if [ ${#pids[@]} -eq 2 ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait

status=0
printf '%-18s %14s %10s %8s\n' target executions exec/s findings
for entry in "${targets[@]}"; do
  target=${entry%%:*} dir="$build/fuzz/${entry%%:*}"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
  findings=$(find "$dir/findings" -type f | wc -l)
  printf '%-18s %14s %10s %8s\n' "$target" "${runs:-?}" "${rate:-?}" "$findings"
  [ "$findings" -eq 0 ] && [ -n "$runs" ] || status=1
done
exit $status
