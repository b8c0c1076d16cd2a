#!/bin/sh
# Soak: the real Pondquill on the headless display for a day of virtual time, with its
# speech bubbles coming and going as they do for a user (a pause of 1 to 19 s, a bubble
# for 1 to 3 s: about 7,000 bubbles a day), while its resident memory is sampled.
# The headless display's virtual clock jumps to the next timer whenever the program
# waits, so a day passes in about a minute of real time; no time factor is needed.
#
# Every SAMPLE seconds of real time the script reads VmRSS from /proc/PID/status and,
# from the record file, the virtual time reached and the bubbles shown so far; it
# prints one line for each virtual hour and, at the end, the first and the last sample.
# Memory that stays flat over the day shows as a last figure close to the one after the
# first hour (the first hour also holds the first bubble's font and glyph set-up).
#
# Usage: bench/soak/run.sh [BUILD [HOURS [SAMPLE]]] [-- PROGRAM ARGUMENTS]
#        (defaults: build/release next to this script's repository, 24, 0.2)
# BUILD must hold Pondquill/pondquill (make release). Exit status 0 when the run ended
# by its time limit with return code 0.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build/release
hours=24
sample=0.2
[ $# -gt 0 ] && [ "$1" != "--" ] && { build=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { hours=$1; shift; }
[ $# -gt 0 ] && [ "$1" != "--" ] && { sample=$1; shift; }
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
program="$build/Pondquill/pondquill"
[ -x "$program" ] || { echo "build $program first (make release)" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

limit=$((hours * 3600 * 1000))
MARSH_DISPLAY=headless MARSH_TIME_LIMIT=$limit MARSH_RECORD="$work/records" \
  XDG_CONFIG_HOME="$work/config" "$program" "$@" >"$work/out" 2>"$work/err" &
pid=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true; }
# The virtual time (ms) of the latest record, and the bubbles shown so far.
reached() { tail -n 1 "$work/records" 2>/dev/null | cut -d' ' -f1; }
bubbles() { grep -c '^[0-9]* bubble ' "$work/records" 2>/dev/null || true; }

echo "Pondquill $* on the headless display for $hours h of virtual time; $(nproc) cores"
printf '%8s %10s %10s %12s\n' "hour" "bubbles" "RSS (kB)" "real (s)"
start=$(date +%s.%N)
first=""
last=""
shown=-1
while kill -0 "$pid" 2>/dev/null; do
  kb=$(rss)
  at=$(reached)
  if [ -n "$kb" ] && [ -n "$at" ]; then
    count=$(bubbles)
    now=$(date +%s.%N)
    line=$(awk -v at="$at" -v n="$count" -v kb="$kb" -v s="$start" -v t="$now" \
      'BEGIN { printf "%8.2f %10d %10d %12.1f", at / 3600000, n, kb, t - s }')
    [ -z "$first" ] && first=$line
    last=$line
    hour=$((at / 3600000))
    if [ "$hour" -gt "$shown" ]; then
      echo "$line"
      shown=$hour
    fi
  fi
  sleep "$sample"
done
rc=0
wait "$pid" || rc=$?
pid=""
echo "last    $last"
echo
echo "first sample: $first"
echo "last sample:  $last"
echo "return code $rc"
[ -s "$work/err" ] && { echo "standard error:"; cat "$work/err"; }
[ "$rc" -eq 0 ]
