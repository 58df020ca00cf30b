#!/usr/bin/env -S --default-signal=INT,TERM bash
# Runs one Windows program under Wine for ctest. Wine's helper processes
# inherit the caller's output (a pipe to ctest would stay open), so the
# program writes to a file, shown afterwards, that never has a name: ctest's
# timeout ends this script with SIGKILL. perl (perl-base) opens it as
# O_TMPFILE and starts the script again with it; else it is named a moment.
#   WYST_DONE_LINE  extended regular expression that the program's last
#                   output line matches once its work is done (without it:
#                   googletest's verdict, see below)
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

# unjudged: what keeps the output from holding the program's final verdict of
# success (nothing where it holds it): its last line (CR LF or LF) matches
# WYST_DONE_LINE; else googletest's: a summary per iteration (--gtest_repeat,
# GTEST_REPEAT), the last one's "[  PASSED  ] P tests." and skipped tests,
# together all that ran, and no failure at all (also one outside the tests,
# as in a TearDownTestSuite, whose part of the verdict a cut may have taken).
unjudged() {
  local last repeat=${GTEST_REPEAT:-1} argument
  if [ -n "${WYST_DONE_LINE:-}" ]; then
    last=$(tr -d '\r' <"$output" | grep -v '^$' | tail -n 1)
    if ! [[ "$last" =~ $WYST_DONE_LINE ]]; then echo "its last line \"$last\" does not match '$WYST_DONE_LINE'"; fi
    return 0
  fi
  for argument in "$@"; do
    if [[ "$argument" == --gtest_repeat=* ]]; then repeat=${argument#*=}; fi
  done
  tr -d '\r' <"$output" | awk -v repeat="$repeat" '
    /^\[==========\] [0-9]+ tests? from [0-9]+ test (suites?|cases?) ran\./ { ran++; tests = $2; passed = -1; skipped = listed = 0 }
    /^\[  FAILED  \] |: Failure$/ && failed == "" { failed = $0 }
    ran && /^\[  PASSED  \] [0-9]+ tests?\.$/ { passed = $4 }
    ran && /^\[  SKIPPED \] / { if (/listed below:$/) skipped = $4; else listed++ }
    END {
      if (failed != "") print "its output has a failure: \"" failed "\""
      else if (repeat < 1 || ran < repeat) print "its output has " ran + 0 " of " repeat " summaries (one per iteration)"
      else if (passed < 0 || passed + skipped != tests || listed < skipped)
        print "its last summary is not followed by the whole verdict of its " tests " tests (\"[  PASSED  ] N tests.\" and the skipped ones)"
    }'
}

# The wine server kills (SIGKILL) a process that has told it that it exits
# but has not ended within a short delay, which one under qemu on a busy
# machine may exceed: the program's answer stands where its output holds its
# final verdict of success.
if ((status == 137)); then
  lacks=$(unjudged "${@:2}")
  if [ -z "$lacks" ]; then
    echo "wine-run.sh: note: Wine killed $1 (SIGKILL) as it ended, after its final verdict of success:" \
      "that answer is taken" >&2
    exit 0
  fi
  echo "wine-run.sh: Wine killed $1 (SIGKILL) before its final verdict of success: $lacks" >&2
elif ((status != 0)); then
  # Wine itself may have failed: its last line says what happened.
  echo "wine-run.sh: wine $1 ended with status $status; its last output line:" \
    "$(tr -d '\r' <"$output" | grep -v '^$' | tail -n 1)" >&2
fi
exit "$status"
