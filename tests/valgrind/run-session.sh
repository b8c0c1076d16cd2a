#!/bin/sh
# Runs a whole session of the program under valgrind's memory checker on the headless
# display and fails on any error or any lost block (definitely, indirectly or possibly).
# Usage: run-session.sh VALGRIND PROGRAM SCRIPT
set -eu
valgrind=$1
program=$2
script=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
XDG_CONFIG_HOME="$work" MARSH_DISPLAY=headless MARSH_SCRIPT="$script" MARSH_RECORD="$work/records" \
  "$valgrind" --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=9 "$program"
# The session must really have happened: the window opened, moved and came back.
grep -q ' window-move ' "$work/records"
[ "$(grep -c ' window-open .*role="Main"' "$work/records")" -ge 2 ]
