#!/usr/bin/env -S --default-signal=INT,TERM bash
# Checks of the scripts' own behaviour that need neither a build nor Wine (a
# few seconds): the cache's lock (its waiting line, a caller that holds it, a
# stop while waiting, also with SIGINT ignored at the start), wine-run.sh's
# output file and its verdict on a program Wine killed, the end of a failed
# build's log, a bounded wait, the packages' stops (dpkg's note, apt's
# temporary files), .ci/run's stops (stand-ins for its legs), and
# run-example.sh and test.sh with stand-ins for the build (test-windows.sh's
# too): paths from another folder, a missing database, cmake arguments first,
# a checkout reached through a symbolic link, stops, and a sample that is
# whole or none. A stop is a signal to the script's process group (each
# script checked starts in one of its own); the checks wait for events (a
# line, a lock held, a process ended), with a minute as a safety bound, and
# the last line says how long the stops took.
# Usage: scripts/test-scripts.sh
# Each group of checks is named on standard error as it starts; a failed
# check is a FAILED line on standard output, once its group has ended.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
cd "$repo"

tmp=$(mktemp -d)
# Its real path, which the scripts give cmake.
tmp=$(cd "$tmp" && pwd -P)
started=$SECONDS
# Every process the checks start carries this mark, by which a stop of the
# checks ends them all, those in process groups of their own too.
export WYST_CHECKS="$tmp"
marked() { env -u WYST_CHECKS grep -lzxF "WYST_CHECKS=$tmp" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
# The groups of checks run beside each other: each starts many short
# processes, which is most of their time where a start is slow.
groups=()
cleanup() {
  # shellcheck disable=SC2046
  kill -KILL $(marked) 2>/dev/null || true
  rm -rf "$tmp"
}
wyst_stoppable cleanup
wyst_doing="checking the scripts"
fail() {
  echo "FAILED: $*"
  # A line for each, counted at the end.
  echo >>"$tmp/failed"
}
# checking <what>: names a group of checks as it starts (on this script's
# error output).
checking() {
  echo "checking $* ($((SECONDS - started)) s)" >&"$wyst_err"
}
# in_group <function>: runs a group of checks in the background, its output
# kept until it ends. SIGINT as the checks have it (bash ignores it in a job).
in_group() {
  (
    trap - INT
    "$@"
  ) >"$tmp/group-${#groups[@]}.out" 2>&1 &
  groups+=("$!")
}
# A pipe that no one writes: a read on it that times out is a pause without
# starting a process (tens of milliseconds each on a busy machine).
exec {pause_fd}<> <(:)
# until_true <seconds> <command...>: whether the command succeeds within that
# time, looked at every tenth of a second. The time is a safety bound of a
# minute or more: the checks wait for an event.
until_true() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    if ((SECONDS >= until)); then return 1; fi
    read -r -t 0.1 -u "$pause_fd" _ || true
  done
}
# has_line <start> <file>: whether a line of the file starts so.
has_line() {
  local line
  while IFS= read -r line; do
    if [[ "$line" == "$1"* ]]; then return 0; fi
  done 2>/dev/null <"$2"
  return 1
}
# ended <pid>: whether a process has ended: one that waits to be collected
# has (an orphan's may wait seconds for it).
ended() { ! wyst_state "$1" || [[ "$wyst_stat" == Z* ]]; }
# group_gone <group>: whether no process of the process group is left.
group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }
# start <command...>: the command as a job in a process group of its own, as
# a terminal or a runner starts a script; run is its id.
start() {
  wyst_group_job "$@"
  run=$wyst_job
}
# started_stop: the moment a stop is sent, for stop_took.
stop_sent=""
started_stop() { stop_sent=${EPOCHREALTIME/./}; }
# stop_took <name> <pid>: waits for a script, a child of this shell started
# in a process group of its own, to end (a minute at most), notes how long
# that took after a stop, and sets status to its status; then waits for its
# group to be gone: the run left nothing running.
stop_took() {
  local name=$1 run=$2
  if until_true 60 ended "$run"; then
    if [ -n "$stop_sent" ]; then echo "$(((${EPOCHREALTIME/./} - stop_sent) / 1000)) $name" >>"$tmp/stop-times"; fi
    stop_sent=""
  else
    fail "$name: still runs a minute on"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  status=0
  wait "$run" 2>/dev/null || status=$?
  until_true 60 group_gone "$run" || fail "$name: processes of the run live on after the stop"
}
# stop_run <signal> <name>: the signal to the run's process group, and
# stop_took.
stop_run() {
  started_stop
  kill "-$1" -- "-$run"
  stop_took "$2" "$run"
}
# stop_said <file> <signal> <step>: whether the file has the one stop line
# expected (the step named from its start), and no line of bash's for a
# command the signal ended.
stop_said() {
  [ "$(grep -c 'stopped by' "$1")" = 1 ] && grep -q "^stopped by SIG$2 while: $3" "$1" &&
    ! grep -q 'Terminated\|Killed' "$1"
}
# lock_held <file>: whether another process holds the flock on the file.
lock_held() { ! flock -n "$1" true; }

# wait_case <folder> <name> <signal> <env args...>: build-cross-deps.sh waits
# for the lock of a cache in the folder, which another process holds, naming
# that holder only, and a signal to its process group stops it at once,
# saying so in one line; as another's step (WYST_STEP), in none.
wait_case() {
  local dir="$tmp/$1" name=$2 signal=$3 cache lock holder err run status line said=1
  shift 3
  if [[ " $* " == *" WYST_STEP="* ]]; then said=0; fi
  checking "the cross cache's lock: the line while waiting for it, and $name"
  cache="$dir/cache"
  lock="$cache/.lock"
  err="$dir/waiting.err"
  mkdir -p "$cache"
  # Held by another run (flock and the program it runs hold it) before the
  # script starts.
  start flock "$lock" sleep 600
  holder=$run
  until_true 60 lock_held "$lock" || fail "$name: the holder did not take the lock"
  start env "$@" WYST_CROSS_CACHE="$cache" scripts/build-cross-deps.sh >/dev/null 2>"$err"
  if ! until_true 60 has_line '--- waiting for ' "$err"; then
    fail "$name: no waiting line: $(cat "$err")"
  fi
  line=$(head -n 1 "$err")
  if [ "$line" != "--- waiting for the other run that uses $cache: process $holder (flock $lock sleep 600) holds its lock" ]; then
    fail "$name: the waiting line names others than process $holder: $line"
  fi
  # Its waiting flock ends with it.
  stop_run "$signal" "$name"
  if ((status != 128 + $(kill -l "$signal"))) || (($(grep -c "stopped by" "$err") != said)) ||
    { ((said)) && ! stop_said "$err" "$signal" "waiting for the other run"; } || grep -q 'failed' "$err"; then
    fail "$name: status $status, and not $said line that says it was stopped: $(cat "$err")"
  fi
  kill -- "-$holder"
  wait "$holder" 2>/dev/null || true
}

# A caller that holds the lock passes its descriptor and is not held off by
# itself: the script goes past the lock at once (to the compiler, here a
# stand-in that stops its run).
held_lock_checks() {
  local dir="$tmp/held" run
  checking "a caller that holds the cross cache's lock"
  mkdir -p "$dir/cache" "$dir/bin"
  printf '#!/bin/sh\ntouch "%s"\nkill -TERM 0\n' "$dir/past-the-lock" >"$dir/bin/i686-w64-mingw32-gcc-posix"
  chmod +x "$dir/bin/i686-w64-mingw32-gcc-posix"
  exec 9>"$dir/cache/.lock"
  if ! flock -w 60 9; then fail "a free lock could not be taken"; fi
  PATH="$dir/bin:$PATH" WYST_LOCK_FD=9 WYST_CROSS_CACHE="$dir/cache" start scripts/build-cross-deps.sh >/dev/null 2>"$dir/held.err"
  until_true 60 ended "$run" || kill -KILL -- "-$run"
  wait "$run" || true
  exec 9>&-
  if [ ! -e "$dir/past-the-lock" ] || has_line '--- waiting for ' "$dir/held.err"; then
    fail "with the lock held by its caller: $(cat "$dir/held.err")"
  fi
}

# SIGTERM to build-cross-deps.sh's group while its recipe runs (here a
# stand-in for apt-get that sleeps) ends it at once, with what it started;
# the stop is said on its error output, not in its log.
recipe_checks() {
  local dir="$tmp/recipe" run status
  checking "SIGTERM while build-cross-deps.sh's recipe runs"
  mkdir -p "$dir/bin"
  printf '#!/bin/sh\necho "i686-w64-mingw32-gcc-posix (stand-in)"\n' >"$dir/bin/i686-w64-mingw32-gcc-posix"
  printf '#!/bin/sh\nsleep 600 &\necho $! >"%s"\nwait\n' "$dir/recipe.pid" >"$dir/bin/apt-get"
  chmod +x "$dir/bin/i686-w64-mingw32-gcc-posix" "$dir/bin/apt-get"
  PATH="$dir/bin:$PATH" WYST_CROSS_CACHE="$dir/cache" start scripts/build-cross-deps.sh >/dev/null 2>"$dir/recipe.err"
  until_true 60 test -s "$dir/recipe.pid" || fail "build-cross-deps.sh did not start its recipe: $(cat "$dir/recipe.err")"
  stop_run TERM "build-cross-deps.sh stopped in its recipe"
  if ((status != 143)) || ! stop_said "$dir/recipe.err" TERM "fetching the sources" ||
    grep -q 'stopped by' "$dir/cache/build.log"; then
    fail "build-cross-deps.sh stopped in its recipe: status $status: $(cat "$dir/recipe.err")"
  fi
}

# wine-run.sh, and the end of a failed step's log.
wine_run_checks() {
  local dir="$tmp/wine" status out run name lines args done_line expected said function output cause
  checking "wine-run.sh: the program's output and status, and no file left after SIGKILL"
  # The program's output with CR LF made LF and its status; no file stays
  # behind, also when the script is killed with SIGKILL (as ctest's timeout
  # does).
  mkdir -p "$dir/tmp" "$dir/bin" "$dir/killed"
  # Wine starts without TMPDIR (Debian 13's Wine 10 aborts on it).
  # shellcheck disable=SC2016
  printf '#!/bin/sh\nif [ -n "${TMPDIR+set}" ]; then echo "wine got TMPDIR"; exit 9; fi\nexec "$@"\n' >"$dir/bin/wine"
  # Nor is there a moment in which a kill leaves one: no file gets a name.
  printf '#!/bin/sh\ntouch "%s"\nexec /usr/bin/mktemp "$@"\n' "$dir/named" >"$dir/bin/mktemp"
  chmod +x "$dir/bin/wine" "$dir/bin/mktemp"
  status=0
  out=$(TMPDIR="$dir/tmp" PATH="$dir/bin:$PATH" scripts/wine-run.sh sh -c 'printf "one\r\ntwo\r\n"; exit 3' \
    2>"$dir/err") || status=$?
  # A program that failed: its status and last line.
  if [ "$out" != $'one\ntwo' ] || ((status != 3)) || ! grep -q "status 3; its last output line: two$" "$dir/err"; then
    fail "wine-run.sh: status $status, output: $out, error: $(cat "$dir/err")"
  fi
  # shellcheck disable=SC2016
  TMPDIR="$dir/tmp" PATH="$dir/bin:$PATH" start scripts/wine-run.sh sh -c 'echo $$ >"$1"; exec sleep 600' _ "$dir/program.pid"
  until_true 60 test -s "$dir/program.pid" || fail "wine-run.sh did not start its program"
  # The shell's "Killed" line for the job goes with the rest.
  {
    kill -KILL "$run"
    kill -KILL -- "-$run" || true
    wait "$run" || true
  } 2>/dev/null
  if [ -n "$(ls -A "$dir/tmp")" ]; then
    fail "wine-run.sh killed with SIGKILL left $(ls -A "$dir/tmp")"
  fi
  if [ -e "$dir/named" ]; then fail "wine-run.sh named its output file"; fi

  checking "wine-run.sh: a program that Wine killed (SIGKILL): its own final verdict, or a failure"
  # A stand-in for Wine prints the lines and kills itself. The answer stands
  # where the output holds the program's final verdict of success, with a
  # note; otherwise the run fails and says what is missing. It runs once.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho >>"$WYST_STUB_RUNS"\nprintf "$WYST_STUB_LINES"\nkill -KILL $$\n' >"$dir/killed/wine"
  chmod +x "$dir/killed/wine"
  while IFS='|' read -r name lines args done_line expected said; do
    rm -f "$dir/runs"
    status=0
    # shellcheck disable=SC2086
    out=$(PATH="$dir/killed:$PATH" WYST_STUB_RUNS="$dir/runs" WYST_STUB_LINES="$lines" WYST_DONE_LINE="$done_line" \
      scripts/wine-run.sh program.exe $args 2>"$dir/err") || status=$?
    if ((status != expected)) || [ "$(wc -l <"$dir/runs")" != 1 ] || ! grep -q -- "$said" "$dir/err"; then
      fail "wine-run.sh, a program killed $name: status $status, ran $(wc -l <"$dir/runs") times, output: $out," \
        "error: $(cat "$dir/err")"
    fi
  done <<'EOF_CASES'
after the load-library host's version line|1.0.1\r\n||^[0-9]+\.[0-9]+\.[0-9]+$|0|^wine-run.sh: note: .*answer is taken
after a given last line that ends in LF|1.0.1\n||^[0-9]+\.[0-9]+\.[0-9]+$|0|^wine-run.sh: note: .*answer is taken
before a given last line|loading\r\n||^[0-9]+\.[0-9]+\.[0-9]+$|137|its last line "loading" does not match
at the end of a whole passing run|[ RUN      ] A.b\r\n[       OK ] A.b (1 ms)\r\n[==========] 2 tests from 1 test suite ran. (3 ms total)\r\n[  PASSED  ] 1 test.\r\n[  SKIPPED ] 1 test, listed below:\r\n[  SKIPPED ] A.c\r\n|||0|^wine-run.sh: note: .*answer is taken
at the end of a failing run|[  FAILED  ] A.b (1 ms)\r\n[==========] 2 tests from 1 test suite ran.\r\n[  PASSED  ] 1 test.\r\n[  FAILED  ] 1 test, listed below:\r\n|||137|has a failure: "\[  FAILED  \] A.b (1 ms)"
before its verdict|[ RUN      ] A.b\r\n|||137|has 0 of 1 summaries
in a later test, after a summary line that a test wrote|[ RUN      ] A.b\r\n[==========] 3 tests from 1 test suite ran.\r\n[       OK ] A.b (1 ms)\r\n[ RUN      ] A.c\r\n|||137|not followed by the whole verdict of its 3 tests
before the summary of a failed TearDownTestSuite|[       OK ] A.b (1 ms)\r\na.cc:7: Failure\r\nValue of: torn_down\r\n[----------] 1 test from A (2 ms total)\r\n[==========] 1 test from 1 test suite ran. (2 ms total)\r\n[  PASSED  ] 1 test.\r\n|||137|has a failure: "a.cc:7: Failure"
in the second iteration of --gtest_repeat=2|[==========] 1 test from 1 test suite ran.\r\n[  PASSED  ] 1 test.\r\n\r\nRepeating all tests (iteration 2) . . .\r\n\r\n[ RUN      ] A.b\r\n|--gtest_repeat=2||137|has 1 of 2 summaries
EOF_CASES

  checking "the end of a failed step's log"
  # A failed step (under set -e, as test.sh runs it): its status, the end of
  # its log (a ninja build's from its first failure on) and the log's path.
  while IFS='|' read -r name function output cause; do
    status=0
    bash -c 'set -euo pipefail; source scripts/common.sh; wyst_stoppable; "$@"; echo "the script went on"' _ \
      "$function" "$dir/step.log" sh -c "$output; exit 2" 2>"$dir/step.err" || status=$?
    if ((status != 2)) || ! grep -q "$cause" "$dir/step.err" || ! grep -q "the whole log: $dir/step.log" "$dir/step.err"; then
      fail "$name: status $status: $(cat "$dir/step.err")"
    fi
  done <<'EOF_CASES'
a failed build|wyst_build|echo "[1/3] a"; echo "FAILED: b.o"; echo "b.cpp:1: error: the cause"; seq 60|b.cpp:1: error: the cause
a failed configure|wyst_logged|echo "CMake Error: the cause"|CMake Error: the cause
EOF_CASES
}

# wyst_await: a job's status, whether it ended before the wait or ends during
# it, and past its bound 124 with a line that names what it waited for.
await_checks() {
  local out
  checking "wyst_await: a job that ended before the wait, one that ends during it, one past its bound"
  # shellcheck disable=SC2016
  out=$(bash -c 'source scripts/common.sh
    wyst_stoppable
    sh -c "exit 3" & early=$!
    sh -c "sleep 0.5; exit 4" & late=$!
    sleep 600 & long=$!
    tail --pid="$early" -f /dev/null
    wyst_await "$early" 60 "the early job" || echo $?
    wyst_await "$late" 60 "the late job" || echo $?
    wyst_await "$long" 1 "the long job" 2>&1 || echo $?
    kill "$long"' 2>&1)
  if [ "$out" != $'3\n4\nerror: waited 0:01 (min:s) for the long job, in vain\n124' ]; then fail "wyst_await: $out"; fi
}

# run-example.sh and test.sh in a copy of the scripts, with stand-ins for the
# packages, cmake, ctest, the host (which prints its folder and arguments)
# and the sample's generator (which writes its database in two parts, with
# WYST_STUB_SLOW seconds between them). A stand-in that sleeps leaves its
# process id, to check that a stop ended it. Each group has its own copy, in
# $dir: the copy in $fake, the caller's folder $here, the stand-ins' calls in
# $calls.
stand_ins() {
  fake="$dir/repo"
  here="$dir/here"
  calls="$dir/stub.calls"
  mkdir -p "$fake/scripts" "$fake/build/tools/wyst-host" "$fake/build/tools/wyst-sample-db" "$dir/stub-bin" "$here"
  cp scripts/common.sh scripts/run-example.sh scripts/test.sh "$fake/scripts/"
  printf '#!/bin/sh\nexit 0\n' >"$fake/scripts/install-deps.sh"
  printf '#!/bin/sh\necho "script checks passed"\n' >"$fake/scripts/test-scripts.sh"
  cat >"$dir/stub-bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$WYST_STUB_CALLS"
echo "cmake ran in $PWD" >>"$WYST_STUB_CALLS"
if [ "$1" = --build ] && [ -n "${WYST_STUB_SLOW:-}" ]; then
  echo "[1/2] compiling"
  echo $$ >"$WYST_STUB_CALLS.sleep"
  exec sleep "$WYST_STUB_SLOW"
fi
STUB
  printf '#!/bin/sh\necho "ctest $*"\n' >"$dir/stub-bin/ctest"
  cat >"$fake/build/tools/wyst-host/wyst-host" <<'STUB'
#!/bin/sh
if [ "$1" = --help ]; then printf 'commands:\n  load FILE   load\n  report      report\n  save-config FILE\n'; exit 0; fi
if [ "$1" = load ] && [ "$(cat "$2")" != whole ]; then echo "load $2: failed"; exit 1; fi
echo "host in $PWD: $*"
STUB
  cat >"$fake/build/tools/wyst-sample-db/wyst-sample-db" <<'STUB'
#!/bin/sh
echo "{}" >"$2"
printf who >"$3"
if [ -n "${WYST_STUB_SLOW:-}" ]; then sleep "$WYST_STUB_SLOW" & echo $! >"$WYST_STUB_CALLS.sleep"; wait; fi
printf le >>"$3"
echo "wrote $3: a year"
STUB
  chmod +x "$dir/stub-bin/"* "$fake/scripts/"*.sh "$fake/build/tools/"*/*
  printf whole >"$here/copy.db"
}

paths_checks() {
  local dir="$tmp/paths" fake here calls name args expected out
  stand_ins
  checking "run-example.sh: paths from the caller's folder, a missing database, a folder"
  # Paths as written in the caller's folder; the host's options come first.
  while IFS='|' read -r name args expected; do
    # shellcheck disable=SC2086
    out=$(stubbed "$here" run-example.sh $args 2>"$dir/run.err") || true
    if [ "$out" != "$expected" ] && [ "$(tail -n 1 "$dir/run.err")" != "$expected" ]; then
      fail "run-example.sh $args ($name): $out $(cat "$dir/run.err")"
    fi
  done <<EOF
a database in the caller's folder|copy.db|host in $here: load copy.db report
a file the host writes|save-config saved.json|host in $here: save-config saved.json
the host's options|--verbose --lib x.so ./copy.db|host in $here: --verbose --lib x.so load ./copy.db report
a missing database|--verbose missing.db|error: no database file missing.db (in $here)
a missing database named without a dot or slash|mydevice|error: no database file mydevice (in $here), nor a command of the example host (scripts/run-example.sh --help lists them)
a folder|..|error: .. is a folder, not a database file
EOF
  out=$(stubbed "$here" run-example.sh "" 2>&1 >/dev/null | tail -n 1) || true
  if [ "$out" != "error: the name of the database file is empty" ]; then fail "run-example.sh \"\": $out"; fi
}

build_folder_checks() {
  local dir="$tmp/build-folder" fake here calls
  stand_ins
  checking "test.sh: the build folder and cmake arguments, and a checkout reached through a symbolic link"
  # The build folder and cmake's arguments as written, also cmake's first;
  # standard output holds ctest's alone.
  stubbed "$here" test.sh build-x -DA=1 >"$dir/test.out" 2>"$dir/test.err" || fail "test.sh build-x: $(cat "$dir/test.err")"
  stubbed "$here" test.sh -DB=2 >>"$dir/test.out" 2>>"$dir/test.err" || fail "test.sh -DB=2: $(cat "$dir/test.err")"
  if ! grep -qxF "cmake -S $fake -B $here/build-x -DWYST_BUILD_TESTS=ON -DA=1" "$calls" ||
    ! grep -qxF "cmake -S $fake -B $fake/build -DWYST_BUILD_TESTS=ON -DB=2" "$calls" ||
    [ "$(grep -c '^ctest ' "$dir/test.out")" != 2 ] || [ "$(wc -l <"$dir/test.out")" != 2 ]; then
    fail "test.sh: cmake called as $(cat "$calls"); standard output: $(cat "$dir/test.out")"
  fi
  # cmake is given the real paths and runs in real folders (a build keeps the
  # paths it was configured with): a checkout reached both ways is not built
  # anew at each switch. What the steps name is still shown from the caller's
  # folder.
  ln -s "$fake" "$dir/link"
  rm -f "$calls"
  via="$dir/link" stubbed "$dir/link" test.sh >/dev/null 2>"$dir/link.err" || fail "test.sh through a link: $(cat "$dir/link.err")"
  via="$dir/link" stubbed "$here" test.sh ../link/build-y >/dev/null 2>>"$dir/link.err" ||
    fail "test.sh through a link: $(cat "$dir/link.err")"
  via="$dir/link" stubbed "$here" run-example.sh copy.db >/dev/null 2>>"$dir/link.err" ||
    fail "run-example.sh through a link: $(cat "$dir/link.err")"
  if grep -qF "$dir/link" "$calls" || ! grep -qxF "cmake -S $fake -B $fake/build -DWYST_BUILD_TESTS=ON" "$calls" ||
    ! grep -qxF "cmake -S $fake -B $fake/build-y -DWYST_BUILD_TESTS=ON" "$calls" ||
    ! grep -qxF "cmake -S $fake -B $fake/build" "$calls" ||
    ! grep -qxF -- "--- configuring the build in build/ (log: build/logs/configure.log)" "$dir/link.err"; then
    fail "through a link: cmake called as $(cat "$calls"); standard error: $(cat "$dir/link.err")"
  fi
}

sample_checks() {
  local dir="$tmp/sample" fake here calls out
  stand_ins
  checking "run-example.sh: a sample left half made or that does not load, Ctrl-C and SIGTERM in its steps"
  # One without its summary (a run stopped before it had both) is made anew;
  # a load that fails says how to make it anew.
  rm -rf "$fake/build/sample"
  mkdir -p "$fake/build/sample"
  printf who >"$fake/build/sample/sample.db"
  out=$(stubbed "$fake" run-example.sh 2>"$dir/run.err") || true
  if [ "$(cat "$fake/build/sample/sample.db")" != whole ] || [ "$out" != "host in $fake: load build/sample/sample.db report" ] ||
    ! grep -qxF "wrote build/sample/sample.db: a year" "$dir/run.err"; then
    fail "a sample without its summary: $out $(cat "$dir/run.err")"
  fi
  printf who >"$fake/build/sample/sample.db"
  stubbed "$fake" run-example.sh >/dev/null 2>"$dir/run.err" || true
  if ! grep -q "did not load: remove the folder build/sample and run" "$dir/run.err"; then
    fail "a sample that does not load: $(cat "$dir/run.err")"
  fi
  stop_case "Ctrl-C in the build, started with SIGINT ignored" INT group building --ignore-signal=INT
  stop_case "SIGTERM in the build" TERM group building
  # A signal to the script alone waits for the step under way.
  stop_case "SIGTERM to the script alone in the build, which then ends" TERM script building
  # The build stand-in sleeps only when told to: here the generator does.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho "cmake $*" >>"$WYST_STUB_CALLS"\n' >"$dir/stub-bin/cmake"
  stop_case "SIGTERM while it writes the sample" TERM group generating
}

# stubbed <folder> <script> <arguments...>: runs it there with the stand-ins,
# from the copy (or through the link to it in via).
stubbed() {
  local folder=$1 script=$2
  shift 2
  (cd "$folder" && PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" "${via:-$fake}/scripts/$script" "$@")
}

# stop_case <name> <signal> <to> <step> <env args...>: run-example.sh without
# a sample, stopped in a step that sleeps (to its group; to the script alone,
# after which the step's process ends): it ends with a line that names the
# step, ends that step's processes and leaves no sample.
stop_case() {
  local name=$1 signal=$2 to=$3 step=$4 run sleeper status
  shift 4
  rm -rf "$fake/build/sample" "$calls.sleep"
  start env -C "$here" "$@" PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" WYST_STUB_SLOW=600 \
    "$fake/scripts/run-example.sh" >/dev/null 2>"$dir/stop.err"
  until_true 60 test -s "$calls.sleep" || fail "$name: the step did not start: $(cat "$dir/stop.err")"
  sleeper=$(cat "$calls.sleep" 2>/dev/null || true)
  started_stop
  if [ "$to" = group ]; then
    kill "-$signal" -- "-$run"
  else
    kill "-$signal" "$run"
    kill -KILL "$sleeper"
  fi
  stop_took "run-example.sh: $name" "$run"
  if ((status != 128 + $(kill -l "$signal"))) || ! stop_said "$dir/stop.err" "$signal" "$step"; then
    fail "$name: status $status: $(cat "$dir/stop.err")"
  fi
  if [ -n "$(ls -A "$fake/build/sample" 2>/dev/null)" ]; then
    fail "$name: left $(ls -A "$fake/build/sample")"
  fi
}

# A stop while test.sh installs packages: the installer's note, then one stop
# line, test.sh's, naming the signal sent; also where the signal went to the
# installer's step alone. The installer is a stand-in that sleeps.
nested_stop_checks() {
  local dir="$tmp/nested" fake here calls name signal to run status
  stand_ins
  checking "test.sh: the note and one line for a stop while packages install"
  cat >"$fake/scripts/install-deps.sh" <<'STUB'
#!/usr/bin/env bash
source "$(dirname "$0")/common.sh"
# Its clean-up takes a moment, as dpkg's may: test.sh waits for the note.
exec {pause}<> <(:)
wyst_stoppable 'read -r -t 0.5 -u "$pause" _ || true; if [ -n "$wyst_stopped" ]; then echo "dpkg'\''s work is left half done" >&2; fi'
wyst_doing="installing x"
wyst_run sh -c 'echo $$ >"$WYST_STUB_CALLS.sleep"; exec sleep 600'
STUB
  while IFS='|' read -r name signal to; do
    rm -f "$calls.sleep"
    start env -C "$here" PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" "$fake/scripts/test.sh" >/dev/null 2>"$dir/stop.err"
    until_true 60 test -s "$calls.sleep" || fail "$name: the installer did not start: $(cat "$dir/stop.err")"
    started_stop
    if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$(cat "$calls.sleep")"; fi
    stop_took "test.sh: $name" "$run"
    if ((status != 128 + $(kill -l "$signal"))) || ! stop_said "$dir/stop.err" "$signal" "checking the packages" ||
      [ "$(tail -n 2 "$dir/stop.err" | head -n 1)" != "dpkg's work is left half done" ]; then
      fail "$name: status $status: $(cat "$dir/stop.err")"
    fi
  done <<'EOF_CASES'
Ctrl-C to the run|INT|group
SIGTERM to the run|TERM|group
SIGTERM to the installer's step alone|TERM|step
EOF_CASES
}

# install-deps.sh with stand-ins for apt and dpkg (dpkg's state in files: an
# installation left unfinished, the packages configured): after an
# interrupted installation it finishes it and installs only what is still
# missing (here nothing); a stop says dpkg's note where dpkg's state is left
# unfinished, whichever step it came in, and leaves no temporary folder of
# apt's; a mirror out of reach ends in a line that says so.
install_checks() {
  local dir="$tmp/install" out run status name stop_in note step
  checking "install-deps.sh: after an interrupted installation, stops while dpkg works, the mirror out of reach"
  mkdir -p "$dir/scripts" "$dir/bin" "$dir/tmp"
  cp scripts/common.sh scripts/apt.sh scripts/install-deps.sh "$dir/scripts/"
  cat >"$dir/bin/dpkg-query" <<'STUB'
#!/bin/sh
status=unpacked
if [ -e "$WYST_STUB_DIR/configured" ]; then status=installed; fi
for package in "$@"; do
  case "$package" in -*) ;; *) echo "$package amd64 install ok $status" ;; esac
done
STUB
  cat >"$dir/bin/dpkg" <<'STUB'
#!/bin/sh
case "$*" in
  --print-architecture) echo amd64 ;;
  --audit) if [ -e "$WYST_STUB_DIR/unfinished" ]; then echo "half configured"; fi ;;
  *"--configure -a")
    if [ "$WYST_STUB_STOP_IN" = configure ]; then echo $$ >"$WYST_STUB_DIR/stop.pid"; exec sleep 600; fi
    rm -f "$WYST_STUB_DIR/unfinished"
    touch "$WYST_STUB_DIR/configured" ;;
esac
STUB
  # An installation makes apt's temporary folder (apt-dpkg-install-*) in
  # TMPDIR, and where stopped in dpkg's unpacking leaves its work unfinished.
  cat >"$dir/bin/apt-get" <<'STUB'
#!/bin/sh
for a; do last=$a; done
case "$*" in
  *" update "*) echo "W: Failed to fetch http://mirror.invalid/debian/dists/bookworm/InRelease  Connection failed" >&2 ;;
  *" install "*)
    echo "apt-get install" >>"$WYST_STUB_DIR/calls"
    mkdir "${TMPDIR:-/tmp}/apt-dpkg-install-stub"
    case "$WYST_STUB_STOP_IN" in
      download) echo $$ >"$WYST_STUB_DIR/stop.pid"; exec sleep 600 ;;
      unpacking) touch "$WYST_STUB_DIR/unfinished"; echo $$ >"$WYST_STUB_DIR/stop.pid"; exec sleep 600 ;;
    esac
    echo "E: Unable to locate package $last" >&2; exit 100 ;;
esac
STUB
  printf '#!/bin/sh\nexec "$@"\n' >"$dir/bin/sudo"
  printf '#!/bin/sh\necho de_DE.utf8\n' >"$dir/bin/locale"
  chmod +x "$dir/bin/"* "$dir/scripts/"*.sh
  # As a user runs it, not as CI after its installation (WYST_APT_NONE); the
  # state of dpkg the stand-ins give, not the machine's, where an
  # installation may be under way; TMPDIR a folder of the check's own.
  unset WYST_APT_NONE WYST_APT_UPDATE WYST_APT_FETCH_FAILED
  export DPKG_ADMINDIR="$dir/admin" TMPDIR="$dir/tmp" WYST_STUB_DIR="$dir"
  touch "$dir/unfinished"
  out=$(PATH="$dir/bin:$PATH" WYST_STUB_STOP_IN="" "$dir/scripts/install-deps.sh" 2>&1) ||
    fail "install-deps.sh after an interrupted installation: $out"
  if [ -e "$dir/calls" ] || [[ "$out" == *installing:* ]] || [[ "$out" != *"dpkg --configure -a"* ]]; then
    fail "install-deps.sh after an interrupted installation: $out"
  fi
  # Ctrl-C while dpkg finishes the installation, or in the installation
  # while apt downloads (dpkg's state finished) or dpkg unpacks.
  while IFS='|' read -r name stop_in note step; do
    rm -f "$dir/configured" "$dir/stop.pid"
    if [ "$stop_in" = configure ]; then touch "$dir/unfinished"; else rm -f "$dir/unfinished"; fi
    PATH="$dir/bin:$PATH" WYST_STUB_STOP_IN=$stop_in start "$dir/scripts/install-deps.sh" >/dev/null 2>"$dir/stop.err"
    until_true 60 test -s "$dir/stop.pid" || fail "install-deps.sh $name: not there: $(cat "$dir/stop.err")"
    stop_run INT "install-deps.sh $name"
    if ((status != 130)) || ! stop_said "$dir/stop.err" INT "$step" ||
      [ "$(grep -cxF "dpkg's work is left half done: the next run of the scripts finishes it (dpkg --configure -a)" \
        "$dir/stop.err")" != "$note" ] || [ -n "$(ls -A "$dir/tmp")" ]; then
      fail "install-deps.sh $name: status $status, TMPDIR holds $(ls -A "$dir/tmp"): $(cat "$dir/stop.err")"
    fi
  done <<'EOF_CASES'
stopped while dpkg finishes an interrupted installation|configure|1|finishing the installation that dpkg left interrupted (dpkg --configure -a)
stopped while apt downloads|download|0|installing build-essential
stopped while dpkg unpacks|unpacking|1|installing build-essential
EOF_CASES
  rm -f "$dir/unfinished"
  out=$(PATH="$dir/bin:$PATH" WYST_STUB_STOP_IN="" "$dir/scripts/install-deps.sh" 2>&1) &&
    fail "install-deps.sh with the mirror out of reach succeeded"
  if [ "${out##*$'\n'}" != "error: the package lists could not be fetched from the mirror (apt-get update: W: Failed to fetch http://mirror.invalid/debian/dists/bookworm/InRelease  Connection failed)" ]; then
    fail "install-deps.sh with the mirror out of reach: $out"
  fi
  if [ -n "$(ls -A "$dir/tmp")" ]; then fail "install-deps.sh left $(ls -A "$dir/tmp") in TMPDIR"; fi
}

# .ci/run with stand-ins for its legs, stopped in a leg (a stoppable script
# with a note) or while it waits for the packages (in a process group of
# their own, which it ends as it ends), and failing in a leg while the
# packages install: one stop line, the run's; the leg's note; the leg listed
# as stopped, with no failure; the installation ended; nothing of the run
# left.
ci_checks() {
  local dir="$tmp/ci" name signal stop_in leg line run status expected outcome
  checking ".ci/run: a stop in a leg and while it waits for the packages, a failure while they install"
  mkdir -p "$dir/repo/.ci" "$dir/repo/scripts" "$dir/bin"
  cp .ci/run "$dir/repo/.ci/"
  cp scripts/common.sh "$dir/repo/scripts/"
  printf '#!/bin/sh\necho 2\n' >"$dir/bin/nproc"
  printf '#!/bin/sh\necho 19\n' >"$dir/repo/scripts/llvm-version.sh"
  printf '#!/bin/sh\necho clang-19\n' >"$dir/repo/scripts/install-fuzz-deps.sh"
  printf '#!/bin/sh\nexit 0\n' >"$dir/repo/scripts/install-deps.sh"
  # The packages end once the check lets them.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho $$ >"$WYST_STUB_DIR/packages.pid"\nuntil [ -e "$WYST_STUB_DIR/packages.done" ]; do sleep 0.1; done\n' \
    >"$dir/repo/scripts/install-cross-deps.sh"
  cat >"$dir/repo/scripts/test-debian-root.sh" <<'STUB'
#!/usr/bin/env bash
source "$(dirname "$0")/common.sh"
wyst_stoppable 'if [ -n "$wyst_stopped" ]; then echo "the root is removed" >&2; fi'
wyst_doing="testing in the root"
case "$WYST_STUB_STOP_IN" in
  leg) wyst_run sh -c 'echo $$ >"$WYST_STUB_DIR/leg.pid"; exec sleep 600' ;;
  fail) until [ -s "$WYST_STUB_DIR/packages.pid" ]; do sleep 0.1; done; echo "the leg failed"; exit 1 ;;
esac
STUB
  chmod +x "$dir/bin/"* "$dir/repo/scripts/"*
  while IFS='|' read -r name signal stop_in leg line; do
    rm -f "$dir/"*.pid "$dir/packages.done"
    start env -C "$dir" PATH="$dir/bin:$PATH" WYST_STUB_DIR="$dir" WYST_STUB_STOP_IN="$stop_in" repo/.ci/run >"$dir/ci.out" 2>&1
    if [ "$stop_in" = leg ]; then
      until_true 60 test -s "$dir/leg.pid" || fail "$name: the leg did not start: $(cat "$dir/ci.out")"
    elif [ "$stop_in" = packages ]; then
      until_true 60 has_line "--- $leg" "$dir/ci.out" || fail "$name: no wait for the packages: $(cat "$dir/ci.out")"
    fi
    if [ -n "$signal" ]; then stop_run "$signal" ".ci/run: $name"; else stop_took ".ci/run: $name" "$run"; fi
    expected=1 outcome=failed
    if [ -n "$signal" ]; then expected=$((128 + $(kill -l "$signal"))) outcome=stopped; fi
    if ((status != expected)) || ! grep -q "^  $leg .*($outcome)$" "$dir/ci.out" ||
      ! until_true 60 ended "$(cat "$dir/packages.pid")"; then
      fail "$name: status $status: $(cat "$dir/ci.out")"
    fi
    if [ -n "$signal" ] && { ! stop_said "$dir/ci.out" "$signal" "$line" || grep -q '^error: \|(failed)' "$dir/ci.out"; }; then
      fail "$name: $(cat "$dir/ci.out")"
    fi
    if [ "$stop_in" = leg ] && ! grep -qx "the root is removed" "$dir/repo/build-ci/logs/debian13.log"; then
      fail "$name: the leg's note is not in its log: $(cat "$dir/ci.out")"
    fi
    if [ "$stop_in" = fail ] && ! grep -qx "error: CI leg failed: $leg" "$dir/ci.out"; then
      fail "$name: $(cat "$dir/ci.out")"
    fi
  done <<'EOF_CASES'
Ctrl-C in a leg|INT|leg|Debian 13 (trixie): build and tests|Debian 13 (trixie): build and tests
SIGTERM in a leg|TERM|leg|Debian 13 (trixie): build and tests|Debian 13 (trixie): build and tests
Ctrl-C while .ci/run waits for the packages|INT|packages|waiting for the package installation|waiting for the package installation
a leg that fails while the packages install||fail|Debian 13 (trixie): build and tests|
EOF_CASES
}

# test-windows.sh stopped while it installs (here a stand-in for the packages'
# script that sleeps): one line, its own, and the installer's note in the
# step's log.
windows_checks() {
  local dir="$tmp/windows" run status
  checking "test-windows.sh: SIGTERM while it installs"
  mkdir -p "$dir/repo/scripts" "$dir/tmp"
  cp scripts/common.sh scripts/test-windows.sh "$dir/repo/scripts/"
  cat >"$dir/repo/scripts/install-cross-deps.sh" <<'STUB'
#!/usr/bin/env bash
source "$(dirname "$0")/common.sh"
exec {pause}<> <(:)
wyst_stoppable 'read -r -t 0.5 -u "$pause" _ || true; if [ -n "$wyst_stopped" ]; then echo "dpkg'\''s work is left half done" >&2; fi'
wyst_run sh -c 'echo $$ >"$WYST_STUB_PID"; exec sleep 600'
STUB
  chmod +x "$dir/repo/scripts/install-cross-deps.sh"
  WYST_STUB_PID="$dir/install.pid" WYST_CROSS_CACHE="$dir/cache" start "$dir/repo/scripts/test-windows.sh" "$dir/build" \
    >/dev/null 2>"$dir/windows.err"
  until_true 60 test -s "$dir/install.pid" || fail "test-windows.sh did not start installing: $(cat "$dir/windows.err")"
  stop_run TERM "test-windows.sh stopped while it installs"
  if ((status != 143)) || ! stop_said "$dir/windows.err" TERM "installing the cross tools"; then
    fail "test-windows.sh stopped while it installs: status $status: $(cat "$dir/windows.err")"
  fi
  grep -qx "dpkg's work is left half done" "$dir/build/logs/packages.log" ||
    fail "test-windows.sh stopped while it installs: the installer's note is not in its log"

  # Whether 32-bit programs run through qemu is decided with nothing run from
  # TMPDIR (it may be mounted noexec): here an empty folder, left so. The
  # probe is kept in the cache (where no qemu-i386 entry answers first).
  checking "wyst_qemu_needed: nothing run from TMPDIR"
  status=0
  WYST_FORCE_QEMU=0 TMPDIR="$dir/tmp" WYST_CROSS_CACHE="$dir/cache" bash -c 'source scripts/common.sh; wyst_qemu_needed' ||
    status=$?
  if [ -n "$(ls -A "$dir/tmp")" ] || ((status > 1)) ||
    { [ ! -x "$dir/cache/qemu-probe" ] && ! grep -qs '^interpreter .*qemu-i386' /proc/sys/fs/binfmt_misc/*; }; then
    fail "wyst_qemu_needed: status $status; TMPDIR holds $(ls -A "$dir/tmp")"
  fi

  # On a kernel that runs 32-bit programs, one that cannot start (Wine's
  # wineserver32 made a plain file in a mount namespace of the check's own):
  # the run's line says so, and qemu-i386 is not tried.
  if ((status == 0)) || ! unshare -m true 2>/dev/null; then
    checking "test-windows.sh: a 32-bit program that cannot start: skipped (not native here, or no unshare -m)"
    return 0
  fi
  checking "test-windows.sh: a 32-bit program that cannot start"
  printf '#!/bin/sh\nexit 0\n' >"$dir/repo/scripts/install-cross-deps.sh"
  : >"$dir/not-a-program"
  status=0
  # shellcheck disable=SC2016
  unshare -m sh -c 'if [ -e "$1" ]; then mount --bind "$2" "$1"; fi; shift 2; exec "$@"' _ \
    /usr/lib/wine/wineserver32 "$dir/not-a-program" env WYST_CROSS_CACHE="$dir/cache" \
    "$dir/repo/scripts/test-windows.sh" "$dir/build" >/dev/null 2>"$dir/no-start.err" || status=$?
  if ((status != 1)) || ! grep -q '^error: no 32-bit program starts here' "$dir/no-start.err" ||
    grep -q 'qemu\|write error' "$dir/no-start.err"; then
    fail "test-windows.sh with a 32-bit program that cannot start: status $status: $(cat "$dir/no-start.err")"
  fi
}

in_group wait_case lock-int "Ctrl-C" INT
in_group wait_case lock-int-ignored "Ctrl-C with SIGINT ignored at the start" INT --ignore-signal=INT
in_group wait_case lock-term-ignored "SIGTERM with SIGTERM ignored at the start" TERM --ignore-signal=TERM
in_group wait_case lock-step "Ctrl-C to it as another script's step" INT WYST_STEP=1
in_group held_lock_checks
in_group recipe_checks
in_group wine_run_checks
in_group await_checks
in_group paths_checks
in_group build_folder_checks
in_group sample_checks
in_group windows_checks
in_group nested_stop_checks
in_group install_checks
in_group ci_checks
for i in "${!groups[@]}"; do
  status=0
  wait "${groups[i]}" || status=$?
  cat "$tmp/group-$i.out"
  if ((status != 0)); then fail "a group of checks ended with status $status"; fi
done
failures=0
if [ -f "$tmp/failed" ]; then
  mapfile -t failed <"$tmp/failed"
  failures=${#failed[@]}
fi
# How long the stops took, from the signal to the script's end.
touch "$tmp/stop-times"
read -r fastest slowest slowest_name <<<"$(sort -n "$tmp/stop-times" | sed -n '1s/ .*//p;$p' | tr '\n' ' ')"
times="; $(wc -l <"$tmp/stop-times") stops took ${fastest:-?} to ${slowest:-?} ms (the longest: ${slowest_name:-?})"
if ((failures)); then
  echo "$failures script checks failed after $((SECONDS - started)) s$times"
  exit 1
fi
echo "script checks passed in $((SECONDS - started)) s$times"
