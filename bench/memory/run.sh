#!/bin/sh
# Peak resident memory of the real Pondquill for GIFs that ask for 20 GB of frames:
#   huge:  300 one-pixel images on a 4095 x 4095 screen (7 KB; every frame the program
#          keeps is a full 67 MB picture);
#   many:  32,000 one-pixel images on a 400 x 400 screen (736 KB; 640 KB a frame), whose
#          small frames would fill an address-space limit to its last few hundred KB.
# The program runs on the headless display with each, with no limit and under a 2 GB
# address-space limit (ulimit -v), with its default frame budget; its script closes the
# notice of the shortened animation, opens the About window from the figure's menu and
# takes a snapshot of it.
#
# For each run the script prints the peak resident memory (VmHWM of /proc/PID/status,
# sampled until the program ends), the return code, the notice the program gave, and
# any line of its standard error that mentions a font; the snapshots of the About
# window are kept in OUT (about-FILE-LIMIT.png) to show that its texts are drawn
# (tests/e2e/budget_test.cpp checks the same by their pixels).
#
# Usage: bench/memory/run.sh [BUILD [OUT]]
#        (defaults: build/release next to this script's repository, BUILD/memory)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
out=${2:-$build/memory}
program="$build/Pondquill/pondquill"
[ -x "$program" ] || { echo "build $program first (make release)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$repo/tests/support" "$here/biggif.cpp" \
  "$repo/tests/support/gifencoder.cpp" -o "$work/biggif"
"$work/biggif" "$work/huge.gif" 4095 4095 300
"$work/biggif" "$work/many.gif" 400 400 32000

cat >"$work/script" <<'EOF'
wait 100
choose OK
wait 2000
click right 500 380
wait 300
choose Project
wait 300
choose About...
wait 500
snapshot SHOT
quit
EOF

# Runs the program on a file under the given ulimit -v (kB, or "unlimited") and reports.
measure() {
  file=$1 limit=$2
  name=$file-$limit
  sed "s|SHOT|$out/about-$name.png|" "$work/script" >"$work/script-$name"
  (
    ulimit -v "$limit"
    exec env MARSH_DISPLAY=headless MARSH_TIME_LIMIT=60000 MARSH_SCRIPT="$work/script-$name" \
      MARSH_RECORD="$work/records-$name" XDG_CONFIG_HOME="$work/config" "$program" "$work/$file.gif" \
      >/dev/null 2>"$work/err-$name"
  ) &
  pid=$!
  peak=0
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$kb" ] && peak=$kb
    sleep 0.02
  done
  rc=0
  wait "$pid" || rc=$?
  notice=$(grep '^[0-9]* requester ' "$work/records-$name" | sed 's/.* body="\([^"]*\)".*/\1/' | head -n 1)
  fonts=$(grep -i font "$work/err-$name" || true)
  echo "$file.gif, ulimit -v $limit:"
  echo "  peak resident memory: $peak kB"
  echo "  return code: $rc"
  printf "  notice: %s\n" "${notice:-none}"
  echo "  font complaints: ${fonts:-none}"
  echo "  About window: $out/about-$name.png"
}

size() { ls -l "$1" | awk '{ print $5 }'; }
echo "huge.gif: $(size "$work/huge.gif") bytes asking for 4095 x 4095 x 4 x 300 = 20.1 GB of frames"
echo "many.gif: $(size "$work/many.gif") bytes asking for 400 x 400 x 4 x 32000 = 20.5 GB of frames"
echo "machine: $(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) kB, $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) kB available"
for file in huge many; do
  measure "$file" unlimited
  measure "$file" 2097152
done
