#!/usr/bin/env bash
# Each thread's share of one core while a command runs: starts COMMAND,
# waits SETTLE seconds, then reads utime and stime of every thread from
# /proc over SECONDS, and prints the command's own output at its end.
#   bench/thread-cpu.sh SETTLE SECONDS COMMAND [ARGS...]
#   e.g. bench/thread-cpu.sh 7 40 build/bin/bench_soak 55 pipewire tone
set -euo pipefail
settle=$1 seconds=$2
shift 2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1 &
pid=$!
sleep "$settle"
ticks=$(getconf CLK_TCK)
snapshot() {
    for t in /proc/"$pid"/task/*; do
        echo "$(basename "$t") $(tr ' ' _ <"$t/comm") $(awk '{print $14 + $15}' "$t/stat")"
    done | sort
}
before=$(snapshot)
sleep "$seconds"
after=$(snapshot)
join <(echo "$before") <(echo "$after") |
    awk -v s="$seconds" -v hz="$ticks" '{printf "thread %-8s %-16s %.2f %% of one core\n", $1, $2, 100 * ($5 - $3) / hz / s}'
wait "$pid" || true
cat "$out"
