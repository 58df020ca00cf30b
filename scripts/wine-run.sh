#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest. Wine's helper processes
# inherit the caller's output, so the program writes to a file that is shown
# afterwards; a pipe to ctest would stay open after the program has ended.
#   WYST_DONE_LINE  extended regular expression of a line the program writes
#                   only once its work is done (default: googletest's line
#                   "[==========] N tests from M test suites ran.")
#   WYST_LOCK_FD    a descriptor Wine must not inherit (test-windows.sh's lock
#                   on the cross cache): Wine's helper processes outlive the
#                   program under a persistent wine server
set -uo pipefail
if [[ "${WYST_LOCK_FD:-}" =~ ^[0-9]+$ ]]; then exec {WYST_LOCK_FD}>&-; fi
output=$(mktemp)
trap 'rm -f "$output"' EXIT
done_line="${WYST_DONE_LINE:-^\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\.}"
# Wine on a loaded machine has been seen to kill a 32-bit program under qemu
# as it exits, after its work and its output were done. Such a run counts for
# nothing: its output goes to the error stream under a line that names the
# kill, and the program runs once more. A program killed before its done line
# fails at once, as does a second kill.
for attempt in 1 2; do
  wine "$@" </dev/null >"$output" 2>&1
  status=$?
  if ((status != 137)); then break; fi
  tr -d '\r' <"$output" >&2
  if ! tr -d '\r' <"$output" | grep -Eq -- "$done_line"; then
    echo "wine-run.sh: wine was killed (SIGKILL) partway through $1: the output above stops before a line" \
      "matching '$done_line'; $1 fails" >&2
    exit "$status"
  fi
  if ((attempt == 2)); then
    echo "wine-run.sh: wine was killed (SIGKILL) again after the output above was complete; $1 fails" >&2
    exit "$status"
  fi
  echo "wine-run.sh: wine was killed (SIGKILL) after the output above was complete; running $1 once more" >&2
done
tr -d '\r' <"$output"
exit "$status"
