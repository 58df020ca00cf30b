#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest. Wine's helper processes
# inherit the caller's output (a pipe to ctest would stay open), so the
# program writes to a file, shown afterwards, that never has a name: ctest's
# timeout ends this script with SIGKILL. perl (perl-base) opens it as
# O_TMPFILE and starts the script again with it; else it is named a moment.
#   WYST_DONE_LINE  extended regular expression of a line the program writes
#                   only once its work is done (default: googletest's line
#                   "[==========] N tests from M test suites ran.")
#   WYST_CRASH_GRACE seconds a program may take to end after Wine's line that
#                   it crashed (default 30); then it is killed
#   WYST_LOCK_FD    a descriptor Wine must not inherit (the cross cache's
#                   lock): its helper processes outlive the program
set -uo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
wyst_default_signals "$@"
if [ -z "${WYST_OUTPUT_FD+set}" ] && command -v perl >/dev/null; then
  # O_TMPFILE's value on x86 and ARM; $^F keeps the descriptor open over exec.
  WYST_OUTPUT_FD="" exec perl -e '
    $^F = 1023;
    for my $dir ($ENV{TMPDIR} || "/tmp", "/dev/shm") {
      if (sysopen(my $file, $dir, 2 | 020200000, 0600)) {
        $ENV{WYST_OUTPUT_FD} = fileno($file);
        exec @ARGV;
      }
    }
    exec @ARGV;
  ' -- "$BASH" "$0" "$@"
fi
if [[ "${WYST_OUTPUT_FD:-}" =~ ^[0-9]+$ ]] && [[ "$(readlink "/proc/$$/fd/$WYST_OUTPUT_FD")" == *" (deleted)" ]]; then
  output_fd=$WYST_OUTPUT_FD
else
  file=$(mktemp) || exit 1
  exec {output_fd}>"$file"
  rm -f "$file"
fi
unset WYST_OUTPUT_FD
if [[ "${WYST_LOCK_FD:-}" =~ ^[0-9]+$ ]]; then exec {WYST_LOCK_FD}>&-; fi
# The file through this script's descriptor: opened anew by path, for reading
# or to write it from its start.
output=/proc/$$/fd/$output_fd
program=""
trap 'if [ -n "$program" ]; then kill -KILL "$program" 2>/dev/null; fi' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
done_line="${WYST_DONE_LINE:-^\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\.}"
failed_line='^\[  FAILED  \] '
# Output lines end in CR LF: the patterns are not anchored at their end.
# Wine's line for an exception nothing handled (with no debugger to start),
# or a call of a function it lacks. Under qemu-i386 such a program was seen
# to take minutes to end, or never to end when two of its threads crashed.
crash_line='^wine: (Unhandled |Call from .* to unimplemented function)'
grace="${WYST_CRASH_GRACE:-30}"

# run <program> <arguments...>: the program under Wine, its output in
# $output; sets status, and crashed to Wine's crash line if there was one.
run() {
  local seen=""
  crashed=""
  # Without TMPDIR, which Debian 13's Wine 10 aborts on (test-windows.sh).
  env -u TMPDIR wine "$@" </dev/null >"$output" 2>&1 {output_fd}>&- &
  program=$!
  while kill -0 "$program" 2>/dev/null; do
    if [ -z "$seen" ] && crashed=$(grep -Em1 -- "$crash_line" "$output" | tr -d '\r'); then
      seen=$SECONDS
    fi
    if [ -n "$seen" ] && ((SECONDS - seen >= grace)); then
      kill -KILL "$program" 2>/dev/null
      break
    fi
    sleep 1
  done 2>/dev/null # bash's "Killed" line for the program too
  wait "$program" 2>/dev/null
  status=$?
  program=""
  if [ -z "$crashed" ]; then
    crashed=$(grep -Em1 -- "$crash_line" "$output" | tr -d '\r') || true
  fi
}

run "$@"
tr -d '\r' <"$output"
if [ -n "$crashed" ]; then
  echo "wine-run.sh: $1 crashed: Wine wrote \"$crashed\"; it ended with status $status" \
    "(killed if still running $grace s after that line)" >&2
  exit $((status == 0 ? 1 : status))
fi
# The wine server kills (SIGKILL) a process that has told it that it exits
# but has not ended within a short delay, which one under qemu on a busy
# machine may exceed: killed after its done line, with no failed test listed,
# the program has given its answer.
if ((status == 137)) && grep -Eq -- "$done_line" "$output"; then
  if ! grep -Eq -- "$failed_line" "$output"; then
    echo "wine-run.sh: note: Wine killed $1 (SIGKILL) as it ended, its output above complete: that answer is taken" >&2
    exit 0
  fi
  echo "wine-run.sh: Wine killed $1 (SIGKILL) as it ended, after the output above, which lists failed tests" >&2
fi
# A program that failed before its work was done: Wine itself may have
# failed, and its last line says what happened.
if ((status != 0)) && ! grep -Eq -- "$done_line" "$output"; then
  echo "wine-run.sh: wine $1 ended with status $status before a line matching '$done_line';" \
    "its last output line: $(tr -d '\r' <"$output" | grep -v '^$' | tail -n 1)" >&2
fi
exit "$status"
