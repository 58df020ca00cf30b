#!/usr/bin/env -S --default-signal=INT,TERM bash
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
# Wine's line for an exception nothing handled (with no debugger to start),
# or a call of a function it lacks. Under qemu-i386 such a program was seen
# to take minutes to end, or never to end when two of its threads crashed.
crash_line='^wine: (Unhandled |Call from .* to unimplemented function)'
grace="${WYST_CRASH_GRACE:-30}"

# The program under Wine (without TMPDIR, which Debian 13's Wine 10 aborts
# on: test-windows.sh), its output in the file, with SIGINT as a stop of the
# process group sends it (bash ignores it in a job it starts with &). Once
# Wine's crash line comes, it has the grace time to end. bash's line for a
# program a signal ended goes with the rest.
{
  env -u TMPDIR --default-signal=INT wine "$@" </dev/null >"$output" 2>&1 {output_fd}>&- &
  program=$!
  crashed=$(grep -Em1 -- "$crash_line" < <(tail -s 0.2 -n +1 -f --pid="$program" "$output") | tr -d '\r')
  if [ -n "$crashed" ] && ! timeout --foreground "$grace" tail -s 0.2 --pid="$program" -f /dev/null; then
    kill -KILL "$program"
  fi
  wait "$program"
} 2>/dev/null
status=$?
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
done_line="${WYST_DONE_LINE:-^\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\.}"
if ((status == 137)) && grep -Eq -- "$done_line" "$output"; then
  if ! grep -Eq -- '^\[  FAILED  \] ' "$output"; then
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
