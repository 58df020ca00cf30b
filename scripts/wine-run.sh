#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest. Wine's helper processes
# inherit the caller's output, so the program writes to a file that is shown
# afterwards; a pipe to ctest would stay open after the program has ended.
set -uo pipefail
output=$(mktemp)
wine "$@" </dev/null >"$output" 2>&1
status=$?
tr -d '\r' <"$output"
rm -f "$output"
# Wine on a loaded machine has been seen to kill a 32-bit program under qemu
# as it exits, after its work and its output were done: say so, as the status
# alone reads like a crash.
if ((status == 137)); then
  echo "wine-run.sh: wine was killed (SIGKILL) after the output above" >&2
fi
exit "$status"
