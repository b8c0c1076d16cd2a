#!/bin/sh
# Measures the real Pondquill program on a private Xvfb (1024x768x24), side by side with
# gifview (Debian package gifsicle) on the same server in the same run:
#
#   1. start-up: time from starting the program to its figure's pixels on the screen,
#      median of STARTS starts (firstframe.cpp, built here, polls the root window);
#   2. frames on screen: how many distinct pictures each program shows of each GIF in
#      10 s, so that the CPU figures compare the same work;
#   3. CPU while animating: each program shows each GIF alone for SECONDS seconds; the
#      CPU time (utime+stime from /proc/PID/stat) over that window, after a short
#      settling time, for the program and for the X server. Pondquill runs twice: with
#      its default settings (bubbles come and go) and with BUBBLEPOS NONE, which shows
#      what the animation alone costs.
#
# Usage: bench/program/run.sh [BUILD [SECONDS [STARTS]]]
#        (defaults: build/release next to this script's repository, 30, 5)
# BUILD must hold Pondquill/pondquill (make release). The machine may be busy: compare
# the columns of one run with each other rather than figures of different runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
seconds=${2:-30}
starts=${3:-5}
settle=2
program="$build/Pondquill/pondquill"
[ -x "$program" ] || { echo "build $program first (make release)" >&2; exit 1; }
command -v gifview >/dev/null || { echo "gifview is missing: apt-get install gifsicle" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing: apt-get install xvfb" >&2; exit 1; }
gifs="$build/Pondquill/Fernook.gif ${PQ_TESTDATA:-/work/shared/testdata}/gif-real/gifplayer-muybridge.gif"

work=$(mktemp -d)
server=""
# The program under measurement runs in a command substitution's subshell; its pid is
# kept in a file so that the exit trap can end it too.
cleanup() {
  running=$(cat "$work/running" 2>/dev/null || true)
  for pid in $running $server; do kill "$pid" 2>/dev/null || true; done
  for pid in $server; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

g++ -std=c++20 -O2 -Wall -Wextra -Werror "$here/firstframe.cpp" -o "$work/firstframe" -lX11

mkfifo "$work/fd"
exec 3<>"$work/fd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
read -r number <&3
exec 3<&-
DISPLAY=:$number
export DISPLAY
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Xvfb :$number 1024x768x24; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== start to first frame on screen (ms, $starts starts each, Fernook.gif) =="
startup() { # label, command...
  label=$1; shift
  : >"$work/times"
  i=0
  while [ $i -lt "$starts" ]; do
    i=$((i + 1))
    line=$("$work/firstframe" "$@") || { echo "$label: start $i showed nothing" >&2; exit 1; }
    echo "$line" | sed 's/.*first_frame_ms=\([0-9.]*\).*/\1/' >>"$work/times"
    sleep 0.3
  done
  printf '%-10s median %7.1f   all: %s\n' "$label" "$(median <"$work/times")" "$(tr '\n' ' ' <"$work/times")"
}
startup pondquill env MARSH_RECORD="$work/start.rec" "$program"
grep -q 'window-open' "$work/start.rec" || { echo "pondquill recorded no window" >&2; exit 1; }
startup gifview gifview -a "$build/Pondquill/Fernook.gif"

echo
echo "== frames on screen in 10 s (polled from the root window) =="
for gif in $gifs; do
  pq=$("$work/firstframe" --frames 10 "$program" BUBBLEPOS NONE "$gif" | sed -n 's/^frames=//p')
  gv=$("$work/firstframe" --frames 10 gifview -a "$gif" | sed -n 's/^frames=//p')
  printf '%-26s pondquill %5s   gifview %5s\n' "$(basename "$gif")" "$pq" "$gv"
done

echo
echo "== CPU while animating, $seconds s each, alone on the server =="
cpu() { # name, command... ; prints "cpu_s server_s"
  name=$1; shift
  "$@" >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$work/running"
  sleep "$settle"
  kill -0 "$pid" 2>/dev/null || { echo "$name ended early" >&2; exit 1; }
  p0=$(ticks "$pid"); x0=$(ticks "$server")
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "$name ended early" >&2; exit 1; }
  p1=$(ticks "$pid"); x1=$(ticks "$server")
  # TERM, not INT: a background job of a script starts with SIGINT ignored.
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$work/running"
  echo "$p0 $p1 $x0 $x1" | awk -v hz="$hz" '{ printf "%.2f %.2f\n", ($2 - $1) / hz, ($4 - $3) / hz }'
  sleep 0.5
}
printf '%-26s %8s %6s %9s %8s %6s %9s %9s %7s\n' file pq_cpu_s pq_% pq_nobub_s gv_cpu_s gv_% pq_Xvfb_s gv_Xvfb_s ratio
for gif in $gifs; do
  set -- $(MARSH_RECORD="$work/cpu.rec" cpu pondquill "$program" "$gif")
  pq=$1; pqx=$2
  grep -q 'window-open' "$work/cpu.rec" || { echo "pondquill opened no window for $gif" >&2; exit 1; }
  set -- $(cpu pondquill "$program" BUBBLEPOS NONE "$gif")
  pqn=$1
  set -- $(cpu gifview gifview -a "$gif")
  gv=$1; gvx=$2
  awk -v f="$(basename "$gif")" -v s="$seconds" -v pq="$pq" -v pqn="$pqn" -v gv="$gv" -v pqx="$pqx" -v gvx="$gvx" 'BEGIN {
    ratio = gv > 0 ? sprintf("%.2f", pq / gv) : "n/a"
    printf "%-26s %8.2f %6.2f %9.2f %8.2f %6.2f %9.2f %9.2f %7s\n", f, pq, 100 * pq / s, pqn, gv, 100 * gv / s, pqx, gvx, ratio
  }'
done
echo
echo "pq = Pondquill with default settings (bubbles on), pq_nobub = with BUBBLEPOS NONE,"
echo "gv = gifview -a; % = of one core; *_Xvfb = the X server during that program's run;"
echo "ratio = Pondquill (default) CPU / gifview CPU (target: at most 1); ticks are 1/$hz s."
