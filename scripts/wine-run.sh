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
exit "$status"
