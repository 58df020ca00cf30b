#!/usr/bin/env bash
# Checks of the scripts' own behaviour that need neither a build nor Wine (a
# few seconds): the cache's lock (its waiting line, a caller that holds it, a
# stop while waiting, also with SIGINT ignored at the start), wine-run.sh's
# output file and a program Wine killed as it ended, the end of a failed
# build's log, a bounded wait, .ci/run's stops (stand-ins for its legs), and
# run-example.sh and test.sh with stand-ins for the build (test-windows.sh's
# too): paths from another folder, a missing database, cmake arguments first,
# a checkout reached through a symbolic link, stops, and a sample that is
# whole or none.
# Usage: scripts/test-scripts.sh
# Each group of checks is named on standard error as it starts; a failed
# check is a FAILED line on standard output, once its group has ended.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
wyst_default_signals "$@"
cd "$repo"

tmp=$(mktemp -d)
# Its real path, which the scripts give cmake.
tmp=$(cd "$tmp" && pwd -P)
started=$SECONDS
# The groups of checks run beside each other: each starts many short
# processes, which is most of their time where a start is slow.
groups=()
cleanup() {
  if [ -n "$wyst_stopped" ]; then : >"$tmp/stopped"; fi
  if ((${#groups[@]})); then wyst_end_tree "${groups[@]}"; fi
  rm -rf "$tmp"
}
wyst_stoppable cleanup
wyst_doing="checking the scripts"
# The scripts checked here are run as a user runs them, each saying its own
# stop.
unset WYST_STOPS_SAID_BY
fail() {
  echo "FAILED: $*"
  # A line for each, counted at the end.
  echo >>"$tmp/failed"
}
# checking <what>: names a group of checks as it starts (on this script's
# standard error; not once it is stopped).
exec {say}>&2
checking() {
  if [ ! -e "$tmp/stopped" ]; then echo "checking $* ($((SECONDS - started)) s)" >&$say; fi
}
# in_group <function>: runs a group of checks in the background, its output
# kept until it ends (what its processes say as a stop ends them is not
# shown). A stop ends it with what it started.
in_group() {
  group "$@" >"$tmp/group-${#groups[@]}.out" 2>&1 &
  groups+=("$!")
}
group() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap end_children EXIT
  "$@"
}
end_children() {
  trap '' INT TERM
  wyst_children "$BASHPID"
  if ((${#wyst_found[@]})); then wyst_end_tree "${wyst_found[@]}"; fi
}
# A pipe that no one writes: a read on it that times out is a pause without
# starting a process (tens of milliseconds each on a busy machine).
exec {pause_fd}<> <(:)
# until_true <seconds> <command...>: whether the command succeeds within that
# time, looked at every tenth of a second.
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
# expect_term_stops <name> <pid> <pid file> <stderr file> <step>: SIGTERM to
# the script alone ends it within 5 s, ends the step's process written to the
# pid file, and names the step in its stop line.
expect_term_stops() {
  local name=$1 run=$2 pidfile=$3 err=$4 step=$5 sleeper
  until_true 60 test -s "$pidfile" || fail "$name did not start its step: $(cat "$err")"
  kill -TERM "$run"
  sleeper=$(cat "$pidfile" 2>/dev/null || true)
  if ! until_true 5 ended "$run"; then
    fail "$name still runs 5 s after SIGTERM"
    kill -KILL "$run" 2>/dev/null || true
  fi
  wait "$run" 2>/dev/null || true
  if [ -n "$sleeper" ] && ! until_true 5 ended "$sleeper"; then
    fail "$name stopped left its step's process $sleeper"
    kill -KILL "$sleeper" 2>/dev/null || true
  fi
  if ! grep -q "stopped by SIGTERM while: $step" "$err" || (($(grep -c 'stopped by' "$err") != 1)); then
    fail "$name stopped: $(cat "$err")"
  fi
}
# open_only_by <file> <pid>: whether no process but <pid> and its children has the file open.
open_only_by() {
  local pid
  wyst_children "$2"
  for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" 2>/dev/null | cut -d/ -f3 | sort -u); do
    if [[ " $2 ${wyst_found[*]} " != *" $pid "* ]]; then return 1; fi
  done
}
# has_child <pid> <name>: whether the process has a child of that name.
has_child() {
  local child name
  wyst_children "$1"
  for child in "${wyst_found[@]}"; do
    name=""
    read -r name 2>/dev/null <"/proc/$child/comm" || true
    if [ "$name" = "$2" ]; then return 0; fi
  done
  return 1
}

# wait_case <folder> <name> <signal> <to> <env args...>: build-cross-deps.sh
# waits for the lock of a cache in the folder, which another process holds,
# naming that holder only, and a signal to its process group or to it alone
# stops it at once, saying so in one line; started by a script that says the
# stop (WYST_STOPS_SAID_BY), in none.
wait_case() {
  local dir="$tmp/$1" name=$2 signal=$3 to=$4 cache lock holder err run status=0 line said=1
  shift 4
  if [[ " $* " == *" WYST_STOPS_SAID_BY="* ]]; then said=0; fi
  checking "the cross cache's lock: the line while waiting for it, and $name"
  cache="$dir/cache"
  lock="$cache/.lock"
  err="$dir/waiting.err"
  mkdir -p "$cache"
  # Held by another run: flock and the program it runs hold it.
  set -m
  flock "$lock" sleep 600 &
  holder=$!
  env "$@" WYST_CROSS_CACHE="$cache" scripts/build-cross-deps.sh >/dev/null 2>"$err" &
  run=$!
  set +m
  if ! until_true 60 has_line '--- waiting for ' "$err"; then
    fail "$name: no waiting line: $(cat "$err")"
  fi
  line=$(head -n 1 "$err")
  if [ "$line" != "--- waiting for the other run that uses $cache: process $holder (flock $lock sleep 600) holds its lock" ]; then
    fail "$name: the waiting line names others than process $holder: $line"
  fi
  if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
  if ! until_true 10 ended "$run"; then
    fail "$name: still waits 10 s after SIG$signal"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  wait "$run" || status=$?
  if (($(grep -c "stopped by" "$err") != said)) || ((said)) && ! grep -q "^stopped by SIG$signal" "$err" ||
    grep -q 'failed' "$err"; then
    fail "$name: status $status, and not $said line that says it was stopped: $(cat "$err")"
  fi
  # Its waiting flock ends with it.
  if ! until_true 5 open_only_by "$lock" "$holder"; then
    fail "$name: a process other than the holder has the lock open after the stop"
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
  if ! flock -w 10 9; then fail "a free lock could not be taken"; fi
  set -m
  PATH="$dir/bin:$PATH" WYST_LOCK_FD=9 WYST_CROSS_CACHE="$dir/cache" scripts/build-cross-deps.sh >/dev/null 2>"$dir/held.err" &
  run=$!
  set +m
  until_true 60 ended "$run" || kill -KILL -- "-$run"
  wait "$run" || true
  exec 9>&-
  if [ ! -e "$dir/past-the-lock" ] || has_line '--- waiting for ' "$dir/held.err"; then
    fail "with the lock held by its caller: $(cat "$dir/held.err")"
  fi
}

# SIGTERM to build-cross-deps.sh alone while its recipe runs (here a stand-in
# for apt-get that sleeps) ends it at once, with what it started.
recipe_checks() {
  local dir="$tmp/recipe" run
  checking "SIGTERM to build-cross-deps.sh while its recipe runs"
  mkdir -p "$dir/bin"
  printf '#!/bin/sh\necho "i686-w64-mingw32-gcc-posix (stand-in)"\n' >"$dir/bin/i686-w64-mingw32-gcc-posix"
  printf '#!/bin/sh\nsleep 600 &\necho $! >"%s"\nwait\n' "$dir/recipe.pid" >"$dir/bin/apt-get"
  chmod +x "$dir/bin/i686-w64-mingw32-gcc-posix" "$dir/bin/apt-get"
  PATH="$dir/bin:$PATH" WYST_CROSS_CACHE="$dir/cache" scripts/build-cross-deps.sh >/dev/null 2>"$dir/recipe.err" &
  run=$!
  expect_term_stops build-cross-deps.sh "$run" "$dir/recipe.pid" "$dir/recipe.err" "fetching the sources"
  if grep -q 'stopped by' "$dir/cache/build.log"; then fail "build-cross-deps.sh said its stop in its log"; fi
}

# wine-run.sh, and the end of a failed step's log.
wine_run_checks() {
  local dir="$tmp/wine" status out run name function output cause
  checking "wine-run.sh: the program's output and status, and no file left after SIGKILL"
  # The program's output with CR LF made LF and its status; no file stays
  # behind, also when the script is killed with SIGKILL (as ctest's timeout
  # does).
  mkdir -p "$dir/tmp" "$dir/bin"
  # Wine starts without TMPDIR (Debian 13's Wine 10 aborts on it).
  printf '#!/bin/sh\nif [ -n "${TMPDIR+set}" ]; then echo "wine got TMPDIR"; exit 9; fi\nexec "$@"\n' >"$dir/bin/wine"
  # Nor is there a moment in which a kill leaves one: no file gets a name.
  printf '#!/bin/sh\ntouch "%s"\nexec /usr/bin/mktemp "$@"\n' "$dir/named" >"$dir/bin/mktemp"
  chmod +x "$dir/bin/wine" "$dir/bin/mktemp"
  status=0
  out=$(TMPDIR="$dir/tmp" PATH="$dir/bin:$PATH" scripts/wine-run.sh sh -c 'printf "one\r\ntwo\r\n"; exit 3' \
    2>"$dir/err") || status=$?
  # A program that failed before its done line: its status and last line.
  if [ "$out" != $'one\ntwo' ] || ((status != 3)) || ! grep -q "status 3 .*its last output line: two$" "$dir/err"; then
    fail "wine-run.sh: status $status, output: $out, error: $(cat "$dir/err")"
  fi
  set -m
  TMPDIR="$dir/tmp" PATH="$dir/bin:$PATH" scripts/wine-run.sh sleep 600 &
  run=$!
  set +m
  until_true 60 has_child "$run" sleep || fail "wine-run.sh did not start its program"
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

  checking "wine-run.sh: a program that Wine killed (SIGKILL) as it ended"
  # Its answer stands where its output was complete (its done line, no failed
  # test), with a note; it fails otherwise. It runs once in every case.
  while IFS='|' read -r name lines expected said; do
    rm -f "$dir/runs"
    status=0
    # shellcheck disable=SC2016
    out=$(PATH="$dir/bin:$PATH" scripts/wine-run.sh sh -c 'echo >>"$1"; printf "$2"; kill -KILL $$' _ "$dir/runs" \
      "$lines" 2>"$dir/err") || status=$?
    if ((status != expected)) || [ "$(wc -l <"$dir/runs")" != 1 ] || ! grep -q -- "$said" "$dir/err"; then
      fail "wine-run.sh, a program killed $name: status $status, ran $(wc -l <"$dir/runs") times, output: $out," \
        "error: $(cat "$dir/err")"
    fi
  done <<'EOF'
after its done line|[==========] 2 tests from 1 test suite ran.\r\n[  PASSED  ] 2 tests.\r\n|0|^wine-run.sh: note: .*answer is taken
before its done line|[ RUN      ] A.b\r\n|137|status 137 before a line matching
after a failed test|[  FAILED  ] A.b (1 ms)\r\n[==========] 2 tests from 1 test suite ran.\r\n|137|which lists failed tests
EOF

  checking "the end of a failed step's log"
  # A failed step (under set -e, as test.sh runs it): its status, the end of
  # its log (a ninja build's from its first failure on) and the log's path.
  while IFS='|' read -r name function output cause; do
    status=0
    bash -c 'set -euo pipefail; source scripts/common.sh; "$@"; echo "the script went on"' _ \
      "$function" "$dir/step.log" sh -c "$output; exit 2" 2>"$dir/step.err" || status=$?
    if ((status != 2)) || ! grep -q "$cause" "$dir/step.err" || ! grep -q "the whole log: $dir/step.log" "$dir/step.err"; then
      fail "$name: status $status: $(cat "$dir/step.err")"
    fi
  done <<'EOF'
a failed build|wyst_build|echo "[1/3] a"; echo "FAILED: b.o"; echo "b.cpp:1: error: the cause"; seq 60|b.cpp:1: error: the cause
a failed configure|wyst_logged|echo "CMake Error: the cause"|CMake Error: the cause
EOF
}

# wyst_await: a job's status, whether it ended before the wait or ends during
# it, and past its bound 124 with a line that names what it waited for.
await_checks() {
  local out
  checking "wyst_await: a job that ended before the wait, one that ends during it, one past its bound"
  # shellcheck disable=SC2016
  out=$(bash -c 'source scripts/common.sh
    sh -c "exit 3" & early=$!
    sh -c "sleep 0.5; exit 4" & late=$!
    sleep 600 & long=$!
    while wyst_running "$early"; do sleep 0.1; done
    started=$SECONDS
    wyst_await "$early" 1 "the early job" || echo "$? $((SECONDS - started < 30))"
    wyst_await "$late" 1 "the late job" || echo $?
    wyst_await "$long" 0 "the long job" 2>&1 || echo $?
    kill "$long"' 2>&1)
  if [ "$out" != $'3 1\n4\nerror: waited 0 min for the long job, in vain\n124' ]; then fail "wyst_await: $out"; fi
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
  stop_case "Ctrl-C in the build" INT group building --ignore-signal=INT
  stop_case "SIGINT to the script alone, ignored at its start" INT script building --ignore-signal=INT
  # The build stand-in sleeps only when told to: here the generator does.
  # shellcheck disable=SC2016
  printf '#!/bin/sh\necho "cmake $*" >>"$WYST_STUB_CALLS"\n' >"$dir/stub-bin/cmake"
  stop_case "SIGTERM to the script alone while it writes the sample" TERM script generating
}

# stubbed <folder> <script> <arguments...>: runs it there with the stand-ins,
# from the copy (or through the link to it in via).
stubbed() {
  local folder=$1 script=$2
  shift 2
  (cd "$folder" && PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" "${via:-$fake}/scripts/$script" "$@")
}

# stop_case <name> <signal> <to> <step> <env args...>: run-example.sh without
# a sample, stopped in a step that sleeps: it ends within 5 s with a line
# that names the step, ends that step's processes and leaves no sample.
stop_case() {
  local name=$1 signal=$2 to=$3 step=$4 run sleeper status=0
  shift 4
  rm -rf "$fake/build/sample" "$calls.sleep"
  set -m
  (cd "$here" && exec env "$@" PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" WYST_STUB_SLOW=600 \
    "$fake/scripts/run-example.sh" >/dev/null 2>"$dir/stop.err") &
  run=$!
  set +m
  until_true 60 test -s "$calls.sleep" || fail "$name: the step did not start: $(cat "$dir/stop.err")"
  sleeper=$(cat "$calls.sleep" 2>/dev/null || true)
  if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
  if ! until_true 5 ended "$run"; then
    fail "$name: still runs 5 s after SIG$signal"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  wait "$run" || status=$?
  if ((status < 128)) || ! grep -q "^stopped by SIG$signal while: $step" "$dir/stop.err"; then
    fail "$name: status $status: $(cat "$dir/stop.err")"
  fi
  if [ -n "$sleeper" ] && ! until_true 5 ended "$sleeper"; then
    fail "$name: the step's process $sleeper runs on"
    kill -KILL "$sleeper" 2>/dev/null || true
  fi
  if [ -n "$(ls -A "$fake/build/sample" 2>/dev/null)" ]; then
    fail "$name: left $(ls -A "$fake/build/sample")"
  fi
}

# A stop while test.sh installs packages: one stop line, the outer script's,
# naming the signal sent, and the installer's note; a stop of the installer's
# step alone is named by test.sh too. The installer is a stand-in that
# sleeps.
nested_stop_checks() {
  local dir="$tmp/nested" fake here calls name signal to run status lines
  stand_ins
  checking "test.sh: one line for a stop while packages install"
  cat >"$fake/scripts/install-deps.sh" <<'STUB'
#!/usr/bin/env bash
source "$(dirname "$0")/common.sh"
# Its clean-up takes a moment, as dpkg's may: test.sh waits for the note.
exec {pause}<> <(:)
wyst_stoppable 'read -r -t 0.5 -u "$pause" _ || true'
wyst_doing="installing x"
wyst_stop_note="dpkg's work is left half done"
wyst_run sh -c 'echo $$ >"$WYST_STUB_CALLS.sleep"; exec sleep 600'
STUB
  while IFS='|' read -r name signal to; do
    rm -f "$calls.sleep"
    set -m
    (cd "$here" && PATH="$dir/stub-bin:$PATH" WYST_STUB_CALLS="$calls" exec "$fake/scripts/test.sh" >/dev/null 2>"$dir/stop.err") &
    run=$!
    set +m
    until_true 60 test -s "$calls.sleep" || fail "$name: the installer did not start: $(cat "$dir/stop.err")"
    if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$(cat "$calls.sleep")"; fi
    status=0
    until_true 5 ended "$run" || fail "$name: test.sh still runs 5 s after SIG$signal"
    wait "$run" 2>/dev/null || status=$?
    lines=$(grep -c 'stopped by' "$dir/stop.err" || true)
    if ((lines != 1)) || ! grep -q "^stopped by SIG$signal while: checking the packages" "$dir/stop.err" ||
      ! grep -qx "dpkg's work is left half done" "$dir/stop.err"; then
      fail "$name: status $status: $(cat "$dir/stop.err")"
    fi
    kill -KILL -- "-$run" 2>/dev/null || true
  done <<'EOF'
Ctrl-C to the run|INT|group
SIGTERM to the run|TERM|group
SIGTERM to the installer's step alone|TERM|step
EOF
}

# install-deps.sh with stand-ins for apt and dpkg: after finishing an
# installation that dpkg left interrupted, it installs only what is still
# missing (here nothing); a Ctrl-C while dpkg finishes it says so in its stop
# line and says what dpkg left (in either order); a mirror out of reach ends
# in a line that says so.
install_checks() {
  local dir="$tmp/install" out run status
  checking "install-deps.sh: after an interrupted installation, a Ctrl-C while dpkg finishes it, the mirror out of reach"
  mkdir -p "$dir/scripts" "$dir/bin"
  cp scripts/common.sh scripts/apt.sh scripts/install-deps.sh "$dir/scripts/"
  # dpkg-query: installed once "dpkg --configure -a" ran (case interrupted),
  # never (case unreachable).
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
  --audit) if [ "$WYST_STUB_CASE" != unreachable ] && [ ! -e "$WYST_STUB_DIR/configured" ]; then echo "half configured"; fi ;;
  *"--configure -a")
    if [ "$WYST_STUB_CASE" = stopped ]; then echo $$ >"$WYST_STUB_DIR/dpkg.pid"; exec sleep 600; fi
    touch "$WYST_STUB_DIR/configured" ;;
esac
STUB
  cat >"$dir/bin/apt-get" <<'STUB'
#!/bin/sh
for a; do last=$a; done
case "$*" in
  *" update "*) echo "W: Failed to fetch http://mirror.invalid/debian/dists/bookworm/InRelease  Connection failed" >&2 ;;
  *" install "*) echo "apt-get install" >>"$WYST_STUB_DIR/calls"; echo "E: Unable to locate package $last" >&2; exit 100 ;;
esac
STUB
  printf '#!/bin/sh
exec "$@"
' >"$dir/bin/sudo"
  printf '#!/bin/sh
echo de_DE.utf8
' >"$dir/bin/locale"
  chmod +x "$dir/bin/"* "$dir/scripts/"*.sh
  # As a user runs it, not as CI after its installation (WYST_APT_NONE); the
  # state of dpkg the stand-ins give, not the machine's, where an
  # installation may be under way.
  unset WYST_APT_NONE WYST_APT_UPDATE WYST_APT_FETCH_FAILED
  export DPKG_ADMINDIR="$dir/admin"
  out=$(PATH="$dir/bin:$PATH" WYST_STUB_DIR="$dir" WYST_STUB_CASE=interrupted "$dir/scripts/install-deps.sh" 2>&1) ||
    fail "install-deps.sh after an interrupted installation: $out"
  if [ -e "$dir/calls" ] || [[ "$out" == *installing:* ]] || [[ "$out" != *"dpkg --configure -a"* ]]; then
    fail "install-deps.sh after an interrupted installation: $out"
  fi
  rm -f "$dir/configured"
  set -m
  PATH="$dir/bin:$PATH" WYST_STUB_DIR="$dir" WYST_STUB_CASE=stopped "$dir/scripts/install-deps.sh" >/dev/null 2>"$dir/stop.err" &
  run=$!
  set +m
  until_true 60 test -s "$dir/dpkg.pid" || fail "install-deps.sh did not finish dpkg's work: $(cat "$dir/stop.err")"
  kill -INT -- "-$run"
  if ! until_true 5 ended "$run"; then
    fail "install-deps.sh still runs 5 s after Ctrl-C"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  status=0
  wait "$run" || status=$?
  if ((status != 130)) || [ "$(grep -c 'stopped by' "$dir/stop.err")" != 1 ] ||
    ! grep -qxF "stopped by SIGINT while: finishing the installation that dpkg left interrupted (dpkg --configure -a)" "$dir/stop.err" ||
    ! grep -qxF "dpkg's work may be left half done: the next run of the scripts finishes it (dpkg --configure -a)" "$dir/stop.err"; then
    fail "install-deps.sh stopped while dpkg finishes its work: status $status: $(cat "$dir/stop.err")"
  fi
  out=$(PATH="$dir/bin:$PATH" WYST_STUB_DIR="$dir" WYST_STUB_CASE=unreachable "$dir/scripts/install-deps.sh" 2>&1) &&
    fail "install-deps.sh with the mirror out of reach succeeded"
  if [ "${out##*$'\n'}" != "error: the package lists could not be fetched from the mirror (apt-get update: W: Failed to fetch http://mirror.invalid/debian/dists/bookworm/InRelease  Connection failed)" ]; then
    fail "install-deps.sh with the mirror out of reach: $out"
  fi
}

# .ci/run with stand-ins for its legs, stopped in a leg (a stoppable script
# that says its stop and a note) and while it waits for the packages (in a
# process group of their own, which it waits for): one stop line, the leg's
# own where it said one, also in the leg's log; the leg listed as stopped; no
# failure; nothing of the run left.
ci_checks() {
  local dir="$tmp/ci" name signal to stop_in leg line run status expected
  checking ".ci/run: a stop in a leg and while it waits for the packages"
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
wyst_stoppable
wyst_doing="testing in the root"
wyst_stop_note="the root is removed"
if [ "$WYST_STUB_STOP_IN" = leg ]; then wyst_run sh -c 'echo $$ >"$WYST_STUB_DIR/leg.pid"; exec sleep 600'; fi
STUB
  chmod +x "$dir/bin/"* "$dir/repo/scripts/"*
  while IFS='|' read -r name signal to stop_in leg line; do
    rm -f "$dir/"*.pid "$dir/packages.done"
    if [ "$stop_in" = leg ]; then : >"$dir/packages.done"; fi
    set -m
    (cd "$dir" && PATH="$dir/bin:$PATH" WYST_STUB_DIR="$dir" WYST_STUB_STOP_IN=$stop_in exec repo/.ci/run >"$dir/ci.out" 2>&1) &
    run=$!
    set +m
    if [ "$stop_in" = leg ]; then
      until_true 60 test -s "$dir/leg.pid" || fail "$name: the leg did not start: $(cat "$dir/ci.out")"
    else
      until_true 60 has_line "--- $leg" "$dir/ci.out" || fail "$name: no wait for the packages: $(cat "$dir/ci.out")"
    fi
    if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
    : >"$dir/packages.done"
    if ! until_true 10 ended "$run"; then
      fail "$name: .ci/run still runs 10 s after SIG$signal"
      kill -KILL -- "-$run" 2>/dev/null || true
    fi
    status=0
    wait "$run" || status=$?
    expected=$((128 + $(kill -l "$signal")))
    if ((status != expected)) || [ "$(grep -c 'stopped by' "$dir/ci.out")" != 1 ] ||
      ! grep -qx "stopped by SIG$signal while: $line" "$dir/ci.out" || ! grep -q "^  $leg .*(stopped)$" "$dir/ci.out" ||
      grep -q '^error: \|(failed)' "$dir/ci.out" ||
      { [ "$stop_in" = leg ] && ! { grep -q '^stopped by' "$dir/repo/build-ci/logs/debian13.log" &&
        grep -qx "the root is removed" "$dir/ci.out"; }; }; then
      fail "$name: status $status: $(cat "$dir/ci.out")"
    fi
    for run in $(cat "$dir/"*.pid) ""; do
      if [ -n "$run" ] && ! until_true 5 ended "$run"; then fail "$name: its process $run runs on"; fi
    done
    until_true 5 open_only_by "$dir/ci.out" "$BASHPID" || fail "$name: a process of the run has its output open"
  done <<'EOF'
Ctrl-C in a leg|INT|group|leg|Debian 13 (trixie): build and tests|testing in the root
SIGTERM to .ci/run alone in a leg|TERM|script|leg|Debian 13 (trixie): build and tests|testing in the root
Ctrl-C while .ci/run waits for the packages|INT|group|packages|waiting for the package installation|waiting for the package installation
EOF
}

# test-windows.sh acts on SIGTERM to its own process at once, not when the
# step ends, and ends the step (here a stand-in for the packages' install),
# whose note after its clean-up reaches the step's log.
windows_checks() {
  local dir="$tmp/windows" run status
  checking "test-windows.sh: SIGTERM while it installs"
  mkdir -p "$dir/repo/scripts"
  cp scripts/common.sh scripts/test-windows.sh "$dir/repo/scripts/"
  cat >"$dir/repo/scripts/install-cross-deps.sh" <<'STUB'
#!/usr/bin/env bash
source "$(dirname "$0")/common.sh"
exec {pause}<> <(:)
wyst_stoppable 'read -r -t 0.5 -u "$pause" _ || true'
wyst_stop_note="dpkg's work is left half done"
wyst_run sh -c 'echo $$ >"$WYST_STUB_PID"; exec sleep 600'
STUB
  chmod +x "$dir/repo/scripts/install-cross-deps.sh"
  WYST_STUB_PID="$dir/install.pid" WYST_CROSS_CACHE="$dir/cache" "$dir/repo/scripts/test-windows.sh" "$dir/build" \
    >/dev/null 2>"$dir/windows.err" &
  run=$!
  expect_term_stops test-windows.sh "$run" "$dir/install.pid" "$dir/windows.err" "installing the cross tools"
  grep -qx "dpkg's work is left half done" "$dir/build/logs/packages.log" ||
    fail "test-windows.sh stopped while it installs: the installer's note is not in its log"

  # On a kernel that runs 32-bit programs, one that cannot start (Wine's
  # wineserver32 made a plain file in a mount namespace of the check's own):
  # the run's line says so, and qemu-i386 is not tried.
  if wyst_qemu_needed || ! unshare -m true 2>/dev/null; then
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

in_group wait_case lock-int "Ctrl-C" INT group
in_group wait_case lock-int-ignored "Ctrl-C with SIGINT ignored at the start" INT group --ignore-signal=INT
in_group wait_case lock-term-ignored "SIGTERM to the script with SIGTERM ignored at the start" TERM script \
  --ignore-signal=TERM
in_group wait_case lock-term-nested "SIGTERM where an outer script says the stop" TERM script WYST_STOPS_SAID_BY=1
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
groups=()
failures=0
if [ -f "$tmp/failed" ]; then
  mapfile -t failed <"$tmp/failed"
  failures=${#failed[@]}
fi
if ((failures)); then
  echo "$failures script checks failed after $((SECONDS - started)) s"
  exit 1
fi
echo "script checks passed in $((SECONDS - started)) s"
