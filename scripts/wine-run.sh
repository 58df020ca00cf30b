#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest. Wine's helper processes
# inherit the caller's output, so the program writes to a file that is shown
# afterwards; a pipe to ctest would stay open after the program has ended.
set -uo pipefail
output=$(mktemp)
trap 'rm -f "$output"' EXIT
# Wine on a loaded machine has been seen to kill a 32-bit program under qemu
# as it exits, after its work and its output were done. Such a run counts for
# nothing: its output goes to the error stream under a line that names the
# kill, and the program runs once more. A second kill fails.
for attempt in 1 2; do
  wine "$@" </dev/null >"$output" 2>&1
  status=$?
  if ((status != 137 || attempt == 2)); then break; fi
  {
    tr -d '\r' <"$output"
    echo "wine-run.sh: wine was killed (SIGKILL) after the output above; running $1 once more"
  } >&2
done
tr -d '\r' <"$output"
if ((status == 137)); then
  echo "wine-run.sh: wine was killed (SIGKILL) again after the output above; $1 fails" >&2
fi
exit "$status"
