#!/usr/bin/env bash
# orv-render against sox on the same signals: each pair timed side by side
# in one run, several rounds, medians and the ratio sox / orv-render.
# Then the peak memory of a 10-minute and a 60-minute render.
#
# Usage: bench/vs-sox.sh [ORV_RENDER] [ROUNDS] [SECONDS]
#   ORV_RENDER  the program (default: build/bin/orv-render beside this folder)
#   ROUNDS      rounds per pair (default 5)
#   SECONDS     length of each signal (default 600, ten minutes)
# Needs sox and GNU time (apt-get install sox time). The files are written to
# a temporary folder (TMPDIR) and removed; a 10-minute 96 kHz stereo file
# takes 230 MB.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
orv=${1:-${ORV_RENDER:-$here/../build/bin/orv-render}}
rounds=${2:-5}
seconds=${3:-600}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "vs-sox: ROUNDS must be a whole number above 0" >&2; exit 1; }
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "vs-sox: SECONDS must be a whole number above 0" >&2; exit 1; }
[[ -x $orv ]] || { echo "vs-sox: no orv-render at $orv (build it, or pass its path)" >&2; exit 1; }
command -v sox >/dev/null || { echo "vs-sox: sox is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "vs-sox: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds one command takes, its output file removed afterwards.
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    rm -f "$work/out.wav"
    echo "$end - $start" | bc -l
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# pair NAME RATE CHANNELS "SOX SYNTH ARGS" "ORV LINE" [BITS]
# BITS: 16 (default), 24 or 32f, the same sample format for both programs.
pair() {
    local name=$1 rate=$2 channels=$3 synth=$4 line=$5 bits=${6:-16} i sample
    case $bits in
        16 | 24) sample="-b $bits" ;;
        32f) sample="-e floating-point -b 32" ;;
        *) echo "vs-sox: unknown sample format $bits" >&2; exit 1 ;;
    esac
    : >"$work/sox.t"
    : >"$work/orv.t"
    for ((i = 0; i < rounds; i++)); do
        # shellcheck disable=SC2086
        timed sox -n -r "$rate" -c "$channels" $sample "$work/out.wav" synth $synth >>"$work/sox.t"
        timed "$orv" --quiet --rate "$rate" --bits "$bits" -e "$line" -o "$work/out.wav" >>"$work/orv.t"
    done
    local s o
    s=$(median <"$work/sox.t")
    o=$(median <"$work/orv.t")
    printf '%-44s sox %7.3f s   orv-render %7.3f s   ratio %5.2f\n' "$name" "$s" "$o" "$(echo "$s / $o" | bc -l)"
}

s=$seconds
echo "orv-render against sox, $s s signals, $rounds rounds, medians ($(nproc) cores, $(uname -m), load $(cut -d' ' -f1-3 /proc/loadavg))"
pair "(a) $s s 96000 Hz stereo sine 1000 Hz" 96000 2 "$s sine 1000" "tone 1000 $s 0 0 LR 0 0"
pair "(b) $s s 96000 Hz mono log sweep 20-20k" 96000 1 "$s sine 20/20000" "sweep 20 20000 $s 0 0 M 0 LOG 0"
pair "(c) $s s 48000 Hz mono triangle 1000 Hz" 48000 1 "$s triangle 1000" "tone 1000 $s 0 2 M 0 0"
pair "(d) $s s 96000 Hz stereo sine, 24-bit" 96000 2 "$s sine 1000" "tone 1000 $s 0 0 LR 0 0" 24
pair "(e) $s s 96000 Hz stereo sine, 32-bit float" 96000 2 "$s sine 1000" "tone 1000 $s 0 0 LR 0 0" 32f
pair "(f) $s s 48000 Hz mono pink noise" 48000 1 "$s pinknoise" "tone 1000 $s 0 4 M 0 0"

for minutes in 10 60; do
    kb=$(/usr/bin/time -f %M "$orv" --quiet --rate 96000 -e "tone 1000 $((minutes * 60)) 0 0 LR 0 0" \
        -o /dev/null 2>&1 >/dev/null | tail -1)
    printf 'peak memory, %2d min 96000 Hz stereo: %s kB\n' "$minutes" "$kb"
done
