#!/bin/sh
# Runs idle_x11 (built in the build folder given, default build) on a private Xvfb for
# the seconds given (default 30) and prints its CPU share and the X server's.
set -eu
build=${1:-build}
seconds=${2:-30}
program="$build/bench/x11-idle/idle_x11"
[ -x "$program" ] || { echo "build $program first (cmake --build $build --target idle_x11)" >&2; exit 1; }
fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
read -r number <&3
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
start=$(ticks $server)
DISPLAY=:$number "$program" "$seconds"
end=$(ticks $server)
echo "X server: $(( end - start )) ticks of $(getconf CLK_TCK) per second over the run"
