#!/bin/sh
# Measures the real Pondquill program on private Xvfb servers, side by side with gifview
# (Debian package gifsicle) on the same server in the same run:
#
#   1. start-up, on a 1024x768 and a 3840x2160 screen: the time from starting the
#      program to its figure's pixels on the screen, median of STARTS starts, the two
#      programs started in turn (firstframe.cpp, built here, polls the part of the root
#      window where the figure opens; gifview is placed there too), and the resident
#      memory of each half a second after its first frame and, on the small screen,
#      once it has shown every frame twice (SETTLED seconds after the first; pictures
#      that come round again are kept on the X server from their second showing);
#   2. frames on screen: how many distinct pictures each program shows of each GIF in
#      10 s, so that the CPU figures compare the same work;
#   3. CPU while animating, once on a bare server (Pondquill's shape path) and once
#      under the picom compositing manager (its alpha path): each program shows each GIF
#      alone for SECONDS seconds; the CPU time over that window, after a short settling
#      time, for the program, the X server and the compositor: the nanoseconds each of
#      their threads ran (/proc/PID/task/TID/schedstat), since clock ticks (10 ms) are
#      too coarse for a few hundredths of a second. A thread that starts in the window
#      counts from 0; one that ends in it would be lost, so that is reported. Pondquill runs twice: with its default settings (bubbles come and go)
#      and with BUBBLEPOS NONE, which shows what the animation alone costs. The cost to
#      the machine is the program's CPU plus the server's (plus the compositor's).
#   4. system calls while animating, on both paths as in 3: each program (Pondquill with
#      BUBBLEPOS NONE) is traced with strace for SECONDS seconds, and the calls it made
#      are counted by name, with the bytes it wrote to the server. Unlike CPU time on a
#      shared machine these counts do not drift from run to run, so a change of a call
#      or two per frame shows; divide by the frames per second (part 2) for per frame.
#
# Usage: bench/program/run.sh [BUILD [SECONDS [STARTS]]]
#        (defaults: build/release next to this script's repository, 30, 5)
# PQ_BENCH_PARTS picks parts (any of "start frames cpu calls"; all by default),
# PQ_BENCH_GIFS the GIFs of parts 2 to 4, and PQ_BENCH_BASELINE a second pondquill
# executable (an older build, say) whose CPU with BUBBLEPOS NONE is measured in turn
# with the others; PQ_BENCH_SETTLED the seconds after the first frame of the settled
# memory (4).
# BUILD must hold Pondquill/pondquill (make release). The machine may be busy: compare
# the columns of one run with each other rather than figures of different runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
seconds=${2:-30}
starts=${3:-5}
settle=2
settled=${PQ_BENCH_SETTLED:-4}
program="$build/Pondquill/pondquill"
fernook="$build/Pondquill/Fernook.gif"
[ -x "$program" ] || { echo "build $program first (make release)" >&2; exit 1; }
parts=${PQ_BENCH_PARTS:-"start frames cpu calls"}
wants() { case " $parts " in *" $1 "*) return 0 ;; esac; return 1; }
tools="gifview Xvfb picom"
! wants calls || tools="$tools strace"
for tool in $tools; do
  command -v $tool >/dev/null || { echo "$tool is missing: make deps installs it" >&2; exit 1; }
done
gifs=${PQ_BENCH_GIFS:-"$fernook ${PQ_TESTDATA:-$repo/../shared/testdata}/gif-real/gifplayer-muybridge.gif"}
baseline=${PQ_BENCH_BASELINE:-}

work=$(mktemp -d)
server=""
compositor=""
# The program under measurement runs in a command substitution's subshell; its pid is
# kept in a file so that the exit trap can end it too.
cleanup() {
  running=$(cat "$work/running" 2>/dev/null || true)
  for pid in $running $compositor $server; do kill "$pid" 2>/dev/null || true; done
  for pid in $compositor $server; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

g++ -std=c++20 -O2 -Wall -Wextra -Werror "$here/firstframe.cpp" -o "$work/firstframe" -lX11

start_server() { # WxH
  mkfifo "$work/fd"
  exec 3<>"$work/fd"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
  server=$!
  read -r number <&3
  exec 3<&-
  rm -f "$work/fd"
  DISPLAY=:$number
  export DISPLAY
}
stop_server() {
  [ -z "$compositor" ] || { kill "$compositor"; wait "$compositor" 2>/dev/null || true; compositor=""; }
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
}
start_compositor() {
  picom --config /dev/null --backend xrender >/dev/null 2>&1 &
  compositor=$!
  sleep 1
}

# One line "TID NANOSECONDS" for each thread of a process (none for no process).
threads() { [ -n "$1" ] && for f in /proc/"$1"/task/*/schedstat; do
  t=${f%/schedstat}; echo "${t##*/} $(cut -d' ' -f1 "$f" 2>/dev/null || echo 0)"; done || true; }
# Seconds run between two samples of threads(): the threads of the second, each from its
# first sample (or 0: it started in between).
ran() { # name, before, after
  awk -v name="$1" 'FNR == NR { was[$1] = $2; next } { sum += $2 - was[$1]; seen[$1] = 1 }
    END { for (t in was) if (!(t in seen)) printf "%s: thread %s ended in the window; its time is lost\n", name, t > "/dev/stderr"
          printf "%.3f\n", sum / 1e9 }' "$2" "$3"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "$(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
if wants start; then
echo
echo "== start to first frame on screen (ms, $starts starts each, Fernook.gif), resident memory after it =="
# One start of a program; its first-frame time and resident memory go to the files
# LABEL.times and LABEL.rss (and LABEL.settled where $settling names the seconds).
start_once() { # label, region, command...
  label=$1; region=$2; shift 2
  line=$("$work/firstframe" --region "$region" ${settling:+--settled "$settling"} "$@") ||
    { echo "$label: a start showed nothing" >&2; exit 1; }
  echo "$line" | sed 's/.*first_frame_ms=\([0-9.]*\).*/\1/' >>"$work/$label.times"
  echo "$line" | sed 's/.*rss_kb=\([0-9-]*\).*/\1/' >>"$work/$label.rss"
  [ -z "$settling" ] || echo "$line" | sed 's/.*rss_settled_kb=\([0-9-]*\).*/\1/' >>"$work/$label.settled"
  sleep 0.3
}
report_starts() { # label
  printf '  %-10s median %7.1f ms   rss median %6d kB' "$1" "$(median <"$work/$1.times")" "$(median <"$work/$1.rss")"
  [ ! -s "$work/$1.settled" ] || printf ', %d kB at %s s' "$(median <"$work/$1.settled")" "$settling"
  printf '   all: %s\n' "$(tr '\n' ' ' <"$work/$1.times")"
}
for size in 1024x768 3840x2160; do
  start_server "$size"
  w=${size%x*}; h=${size#*x}
  # Where both figures open: Pondquill centres itself; gifview is put at the same place.
  x=$(( (w - 168) / 2 )); y=$(( (h - 208) / 2 ))
  echo "Xvfb $DISPLAY ${size}x24"
  rm -f "$work"/pondquill.* "$work"/gifview.*
  # Memory once settled only on the first screen: the figure's is the same on both.
  settling=""
  [ "$size" != 1024x768 ] || settling=$settled
  # The two programs start in turn, so that a machine that gets busier or quieter during
  # the run weighs on both alike. The record file comes through the environment, not
  # env(1): an exec more would count in Pondquill's figure (about 0.7 ms) and not in
  # gifview's.
  i=0
  while [ $i -lt "$starts" ]; do
    i=$((i + 1))
    ( MARSH_RECORD="$work/start.rec"; export MARSH_RECORD; start_once pondquill "$x,$y,168,208" "$program" ) || exit 1
    grep -q 'window-open' "$work/start.rec" || { echo "pondquill recorded no window" >&2; exit 1; }
    start_once gifview "$x,$y,168,208" gifview -a --geometry "+$x+$y" "$fernook"
  done
  report_starts pondquill
  report_starts gifview
  stop_server
done
fi

if wants frames; then
start_server 1024x768
echo
echo "== frames on screen in 10 s (polled from the root window) =="
for gif in $gifs; do
  pq=$("$work/firstframe" --frames 10 "$program" BUBBLEPOS NONE "$gif" | sed -n 's/^frames=//p')
  gv=$("$work/firstframe" --frames 10 gifview -a "$gif" | sed -n 's/^frames=//p')
  printf '%-26s pondquill %5s   gifview %5s\n' "$(basename "$gif")" "$pq" "$gv"
done
stop_server
fi

cpu() { # name, command... ; prints "program_s server_s compositor_s"
  name=$1; shift
  "$@" >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$work/running"
  sleep "$settle"
  kill -0 "$pid" 2>/dev/null || { echo "$name ended early" >&2; exit 1; }
  threads "$pid" >"$work/p0"; threads "$server" >"$work/x0"; threads "$compositor" >"$work/c0"
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "$name ended early" >&2; exit 1; }
  threads "$pid" >"$work/p1"; threads "$server" >"$work/x1"; threads "$compositor" >"$work/c1"
  # TERM, not INT: a background job of a script starts with SIGINT ignored.
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$work/running"
  echo "$(ran "$name" "$work/p0" "$work/p1") $(ran X "$work/x0" "$work/x1") $(ran compositor "$work/c0" "$work/c1")"
  sleep 0.5
}
if wants cpu; then
for path in shape alpha; do
  start_server 1024x768
  [ "$path" = alpha ] && start_compositor
  echo
  if [ "$path" = alpha ]; then echo "== CPU while animating, $seconds s each: alpha path (Xvfb with picom) =="
  else echo "== CPU while animating, $seconds s each: shape path (bare Xvfb) =="; fi
  printf '%-26s %7s %7s %7s %9s | %7s %7s %7s %9s | %10s %6s\n' file pq_s X_s cm_s pq+X+cm gv_s X_s cm_s gv+X+cm pq_nobub_s ratio
  for gif in $gifs; do
    set -- $(MARSH_RECORD="$work/cpu.rec" cpu pondquill "$program" "$gif")
    pq=$1; pqx=$2; pqc=$3
    grep -q 'window-open' "$work/cpu.rec" || { echo "pondquill opened no window for $gif" >&2; exit 1; }
    set -- $(cpu pondquill "$program" BUBBLEPOS NONE "$gif")
    pqn=$1; pqnx=$2; pqnc=$3
    set -- $(cpu gifview gifview -a "$gif")
    gv=$1; gvx=$2; gvc=$3
    printf '%-26s pondquill (BUBBLEPOS NONE): program %.3f X %.3f cm %.3f total %.3f\n' "$(basename "$gif")" \
      "$pqn" "$pqnx" "$pqnc" "$(echo "$pqn $pqnx $pqnc" | awk '{ print $1 + $2 + $3 }')"
    if [ -n "$baseline" ]; then
      set -- $(cpu baseline "$baseline" BUBBLEPOS NONE "$gif")
      printf '%-26s baseline (BUBBLEPOS NONE): program %.3f X %.3f cm %.3f total %.3f\n' "$(basename "$gif")" \
        "$1" "$2" "$3" "$(echo "$1 $2 $3" | awk '{ print $1 + $2 + $3 }')"
    fi
    awk -v f="$(basename "$gif")" -v pq="$pq" -v pqx="$pqx" -v pqc="$pqc" -v pqn="$pqn" -v gv="$gv" -v gvx="$gvx" -v gvc="$gvc" 'BEGIN {
      a = pq + pqx + pqc; b = gv + gvx + gvc
      ratio = b > 0 ? sprintf("%.2f", a / b) : "n/a"
      printf "%-26s %7.3f %7.3f %7.3f %9.3f | %7.3f %7.3f %7.3f %9.3f | %10.3f %6s\n", f, pq, pqx, pqc, a, gv, gvx, gvc, b, pqn, ratio
    }'
  done
  stop_server
done
echo
echo "pq = Pondquill with default settings (bubbles on), pq_nobub = with BUBBLEPOS NONE,"
echo "gv = gifview -a; X = the X server and cm = the compositor during that program's run;"
echo "ratio = (pq + X + cm) / (gv + X + cm), the cost to the machine (target: at most 1);"
echo "CPU seconds over the window, from each thread's run time in nanoseconds."
fi

# The system calls a program makes in SECONDS seconds, once it has settled: one line
# "NAME COUNT" for each call, and "written BYTES" for what went to the server (writev
# and write). A call that strace shows in two parts (unfinished, resumed) counts once.
calls() { # command...
  "$@" >/dev/null 2>&1 &
  pid=$!
  echo "$pid" >"$work/running"
  sleep "$settle"
  strace -f -qq -e signal=none -p "$pid" -o "$work/trace" 2>/dev/null &
  tracer=$!
  sleep "$seconds"
  kill -TERM "$tracer"; wait "$tracer" 2>/dev/null || true
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$work/running"
  awk '{ sub(/^[0-9]+ +/, "") }
    /^<\.\.\. [a-z_0-9]+ resumed>/ { name = $2 }
    !/^<\.\.\./ { if (!match($0, /^[a-z_0-9]+\(/)) next; name = substr($0, 1, RLENGTH - 1); count[name]++ }
    (name == "writev" || name == "write") && / = [0-9]+$/ { bytes += $NF }
    END { for (n in count) print n, count[n]; print "written", bytes + 0 }' "$work/trace"
  sleep 0.5
}
report_calls() { # label, file of calls()
  printf '  %-10s %s\n' "$1" "$(awk -v s="$seconds" '$1 != "written" { printf "%s %.1f  ", $1, $2 / s }
    $1 == "written" { w = $2 } END { printf "| bytes written %.0f", w / s }' "$2")"
}
wants calls || exit 0
for path in shape alpha; do
  start_server 1024x768
  [ "$path" = alpha ] && start_compositor
  echo
  echo "== system calls per second while animating, $seconds s each: $path path =="
  for gif in $gifs; do
    echo "$(basename "$gif")"
    calls "$program" BUBBLEPOS NONE "$gif" | sort >"$work/pq.calls"
    calls gifview -a "$gif" | sort >"$work/gv.calls"
    report_calls pondquill "$work/pq.calls"
    report_calls gifview "$work/gv.calls"
  done
  stop_server
done

