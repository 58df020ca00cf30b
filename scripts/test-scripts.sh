#!/usr/bin/env bash
# Checks of the scripts' own behaviour that need neither a build nor Wine (a
# few seconds): the cache's lock (its waiting line, a caller that holds it, a
# stop while waiting, also with SIGINT ignored at the start), wine-run.sh's
# output file, the end of a failed build's log, and run-example.sh and
# test.sh with stand-ins for the build: paths from another folder, a missing
# database, cmake arguments first, stops, and a sample that is whole or none.
# Usage: scripts/test-scripts.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/common.sh"
wyst_default_signals "$@"
cd "$repo"

tmp=$(mktemp -d)
holder=""
cleanup() {
  if [ -n "$holder" ]; then kill -- "-$holder" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# until_true <seconds> <command...>: whether the command succeeds within that time.
until_true() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    if ((SECONDS >= until)); then return 1; fi
    sleep 0.1
  done
}
# ended <pid>: whether a child started in the background has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }
# expect_term_stops <name> <pid> <pid file> <stderr file> <step>: SIGTERM to
# the script alone ends it within 5 s, ends the step's process written to the
# pid file, and names the step in its stop line.
expect_term_stops() {
  local name=$1 run=$2 pidfile=$3 err=$4 step=$5 sleeper
  until_true 10 test -s "$pidfile" || fail "$name did not start its step: $(cat "$err")"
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
  if ! grep -q "stopped by SIGTERM while: $step" "$err"; then
    fail "$name stopped: $(cat "$err")"
  fi
}
# held <lock>: whether a process holds the lock.
held() { [ -n "$(wyst_lock_holders "$1")" ]; }
# children <pid>: its child processes (from /proc: procps may be missing).
children() {
  local dir stat parent
  for dir in /proc/[0-9]*; do
    stat=$(cat "$dir/stat" 2>/dev/null) || continue
    read -r _ parent _ <<<"${stat##*) }"
    if [ "$parent" = "$1" ]; then echo "${dir#/proc/}"; fi
  done
}
# open_only_by <file> <pid>: whether no process but <pid> and its children has the file open.
open_only_by() {
  local pid allowed
  allowed=" $2 $(children "$2" | tr '\n' ' ') "
  for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" 2>/dev/null | cut -d/ -f3 | sort -u); do
    if [[ "$allowed" != *" $pid "* ]]; then return 1; fi
  done
}
# has_child <pid> <name>: whether the process has a child of that name.
has_child() {
  local child
  for child in $(children "$1"); do
    if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$2" ]; then return 0; fi
  done
  return 1
}

cache="$tmp/cache"
lock="$cache/.lock"
mkdir -p "$cache"
# Held by another run: flock and the program it runs hold it.
set -m
flock "$lock" sleep 600 &
holder=$!
set +m
until_true 10 held "$lock" || fail "the lock held by process $holder was not seen"
held_by="process $holder (flock $lock sleep 600)"

# wait_case <name> <signal> <to> <env args...>: build-cross-deps.sh waits
# for the lock, naming its holder only, and a signal to its process group or
# to it alone stops it at once, saying so.
wait_case() {
  local name=$1 signal=$2 to=$3 err="$tmp/$1.err" run status=0 line
  shift 3
  set -m
  env "$@" WYST_CROSS_CACHE="$cache" scripts/build-cross-deps.sh >/dev/null 2>"$err" &
  run=$!
  set +m
  if ! until_true 10 grep -qs '^waiting for ' "$err"; then
    fail "$name: no waiting line: $(cat "$err")"
  fi
  line=$(head -n 1 "$err")
  if [ "$line" != "waiting for the other run that uses $cache: $held_by holds its lock" ]; then
    fail "$name: the waiting line names others than process $holder: $line"
  fi
  if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
  if ! until_true 10 ended "$run"; then
    fail "$name: still waits 10 s after SIG$signal"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  wait "$run" || status=$?
  if ! grep -q "stopped by SIG$signal" "$err" || grep -q 'failed' "$err"; then
    fail "$name: status $status, and no line that says it was stopped: $(cat "$err")"
  fi
  # Its waiting flock ends with it.
  if ! until_true 5 open_only_by "$lock" "$holder"; then
    fail "$name: a process other than the holder has the lock open after the stop"
  fi
}
wait_case "Ctrl-C" INT group
wait_case "Ctrl-C with SIGINT ignored at the start" INT group --ignore-signal=INT
wait_case "SIGTERM to the script with SIGTERM ignored at the start" TERM script --ignore-signal=TERM

# A caller that holds the lock passes its descriptor and is not held off by
# itself: the script goes past the lock at once (to the compiler, here a stand-in
# that stops its run).
kill -- "-$holder"
wait "$holder" 2>/dev/null || true
holder=""
mkdir -p "$tmp/bin"
printf '#!/bin/sh\ntouch "%s"\nkill -TERM 0\n' "$tmp/past-the-lock" >"$tmp/bin/i686-w64-mingw32-gcc-posix"
chmod +x "$tmp/bin/i686-w64-mingw32-gcc-posix"
exec 9>"$lock"
if ! flock -w 10 9; then fail "the lock stayed held after its holder ended"; fi
set -m
PATH="$tmp/bin:$PATH" WYST_LOCK_FD=9 WYST_CROSS_CACHE="$cache" scripts/build-cross-deps.sh >/dev/null 2>"$tmp/held.err" &
run=$!
set +m
until_true 10 ended "$run" || kill -KILL -- "-$run"
wait "$run" || true
exec 9>&-
if [ ! -e "$tmp/past-the-lock" ] || grep -q '^waiting for ' "$tmp/held.err"; then
  fail "with the lock held by its caller: $(cat "$tmp/held.err")"
fi

# SIGTERM to the script alone while its recipe runs (here a stand-in for
# apt-get that sleeps) ends it at once, with what it started.
printf '#!/bin/sh\necho "i686-w64-mingw32-gcc-posix (stand-in)"\n' >"$tmp/bin/i686-w64-mingw32-gcc-posix"
printf '#!/bin/sh\nsleep 600 &\necho $! >"%s"\nwait\n' "$tmp/recipe.pid" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/apt-get"
PATH="$tmp/bin:$PATH" WYST_CROSS_CACHE="$tmp/cache-recipe" scripts/build-cross-deps.sh >/dev/null 2>"$tmp/recipe.err" &
run=$!
expect_term_stops build-cross-deps.sh "$run" "$tmp/recipe.pid" "$tmp/recipe.err" "fetching the sources"

# wine-run.sh: the program's output with CR LF made LF and its status; no
# file stays behind, also when the script is killed with SIGKILL (as ctest's
# timeout does).
mkdir -p "$tmp/wine-tmp"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/wine"
# Nor is there a moment in which a kill leaves one: no file gets a name.
printf '#!/bin/sh\ntouch "%s"\nexec /usr/bin/mktemp "$@"\n' "$tmp/named" >"$tmp/bin/mktemp"
chmod +x "$tmp/bin/wine" "$tmp/bin/mktemp"
status=0
out=$(TMPDIR="$tmp/wine-tmp" PATH="$tmp/bin:$PATH" scripts/wine-run.sh sh -c 'printf "one\r\ntwo\r\n"; exit 3') ||
  status=$?
if [ "$out" != $'one\ntwo' ] || ((status != 3)); then
  fail "wine-run.sh: status $status, output: $out"
fi
set -m
TMPDIR="$tmp/wine-tmp" PATH="$tmp/bin:$PATH" scripts/wine-run.sh sleep 600 &
run=$!
set +m
until_true 10 has_child "$run" sleep || fail "wine-run.sh did not start its program"
# The shell's "Killed" line for the job goes with the rest.
{
  kill -KILL "$run"
  kill -KILL -- "-$run" || true
  wait "$run" || true
} 2>/dev/null
if [ -n "$(ls -A "$tmp/wine-tmp")" ]; then
  fail "wine-run.sh killed with SIGKILL left $(ls -A "$tmp/wine-tmp")"
fi
if [ -e "$tmp/named" ]; then fail "wine-run.sh named its output file"; fi

# A failed step (under set -e, as test.sh runs it): its status, the end of its
# log (a ninja build's from its first failure on) and the log's path.
failed_step() {
  bash -c 'set -euo pipefail; source scripts/common.sh; "$@"; echo "the script went on"' _ "$@"
}
while IFS='|' read -r name function output cause; do
  status=0
  failed_step "$function" "$tmp/step.log" sh -c "$output; exit 2" 2>"$tmp/step.err" || status=$?
  if ((status != 2)) || ! grep -q "$cause" "$tmp/step.err" || ! grep -q "the whole log: $tmp/step.log" "$tmp/step.err"; then
    fail "$name: status $status: $(cat "$tmp/step.err")"
  fi
done <<'EOF'
a failed build|wyst_build|echo "[1/3] a"; echo "FAILED: b.o"; echo "b.cpp:1: error: the cause"; seq 60|b.cpp:1: error: the cause
a failed configure|wyst_logged|echo "CMake Error: the cause"|CMake Error: the cause
EOF

# run-example.sh and test.sh in a copy of the scripts, with stand-ins for the
# packages, cmake, ctest, the host (which prints its folder and arguments)
# and the sample's generator (which writes its database in two parts, with
# WYST_STUB_SLOW seconds between them). A stand-in that sleeps leaves its
# process id, to check that a stop ended it.
fake="$tmp/repo"
mkdir -p "$fake/scripts" "$fake/build/tools/wyst-host" "$fake/build/tools/wyst-sample-db" "$tmp/stub-bin" "$tmp/here"
cp scripts/common.sh scripts/run-example.sh scripts/test.sh "$fake/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$fake/scripts/install-deps.sh"
printf '#!/bin/sh\necho "script checks passed"\n' >"$fake/scripts/test-scripts.sh"
cat >"$tmp/stub-bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$WYST_STUB_CALLS"
if [ "$1" = --build ] && [ -n "${WYST_STUB_SLOW:-}" ]; then
  echo "[1/2] compiling"
  echo $$ >"$WYST_STUB_CALLS.sleep"
  exec sleep "$WYST_STUB_SLOW"
fi
STUB
printf '#!/bin/sh\necho "ctest $*"\n' >"$tmp/stub-bin/ctest"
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
chmod +x "$tmp/stub-bin/"* "$fake/scripts/"*.sh "$fake/build/tools/"*/*
calls="$tmp/stub.calls"
# stubbed <folder> <script> <arguments...>: runs it there with the stand-ins.
stubbed() {
  local dir=$1 script=$2
  shift 2
  (cd "$dir" && PATH="$tmp/stub-bin:$PATH" WYST_STUB_CALLS="$calls" "$fake/scripts/$script" "$@")
}

# Paths as written in the caller's folder; the host's options come first.
printf whole >"$tmp/here/copy.db"
while IFS='|' read -r name args expected; do
  # shellcheck disable=SC2086
  out=$(stubbed "$tmp/here" run-example.sh $args 2>"$tmp/run.err") || true
  if [ "$out" != "$expected" ] && [ "$(tail -n 1 "$tmp/run.err")" != "$expected" ]; then
    fail "run-example.sh $args ($name): $out $(cat "$tmp/run.err")"
  fi
done <<EOF
a database in the caller's folder|copy.db|host in $tmp/here: load copy.db report
a file the host writes|save-config saved.json|host in $tmp/here: save-config saved.json
the host's options|--verbose --lib x.so ./copy.db|host in $tmp/here: --verbose --lib x.so load ./copy.db report
a missing database|--verbose missing.db|error: no database file missing.db (in $tmp/here)
a folder|..|error: .. is a folder, not a database file
EOF
rm -f "$calls"
# The build folder and cmake's arguments as written, also cmake's first;
# standard output holds ctest's alone.
stubbed "$tmp/here" test.sh build-x -DA=1 >"$tmp/test.out" 2>"$tmp/test.err" || fail "test.sh build-x: $(cat "$tmp/test.err")"
stubbed "$tmp/here" test.sh -DB=2 >>"$tmp/test.out" 2>>"$tmp/test.err" || fail "test.sh -DB=2: $(cat "$tmp/test.err")"
if ! grep -qxF "cmake -S $fake -B $tmp/here/build-x -DWYST_BUILD_TESTS=ON -DA=1" "$calls" ||
  ! grep -qxF "cmake -S $fake -B $fake/build -DWYST_BUILD_TESTS=ON -DB=2" "$calls" ||
  [ "$(grep -c '^ctest ' "$tmp/test.out")" != 2 ] || [ "$(wc -l <"$tmp/test.out")" != 2 ]; then
  fail "test.sh: cmake called as $(cat "$calls"); standard output: $(cat "$tmp/test.out")"
fi

# The sample: one without its summary (a run stopped before it had both) is
# made anew; a load that fails says how to make it anew.
rm -rf "$fake/build/sample"
mkdir -p "$fake/build/sample"
printf who >"$fake/build/sample/sample.db"
out=$(stubbed "$fake" run-example.sh 2>"$tmp/run.err") || true
if [ "$(cat "$fake/build/sample/sample.db")" != whole ] || [ "$out" != "host in $fake: load build/sample/sample.db report" ] ||
  ! grep -qxF "wrote build/sample/sample.db: a year" "$tmp/run.err"; then
  fail "a sample without its summary: $out $(cat "$tmp/run.err")"
fi
printf who >"$fake/build/sample/sample.db"
stubbed "$fake" run-example.sh >/dev/null 2>"$tmp/run.err" || true
if ! grep -q "did not load: remove the folder build/sample and run" "$tmp/run.err"; then
  fail "a sample that does not load: $(cat "$tmp/run.err")"
fi

# stop_case <name> <signal> <to> <step> <env args...>: run-example.sh without
# a sample, stopped in a step that sleeps: it ends within 5 s with a line
# that names the step, ends that step's processes and leaves no sample.
stop_case() {
  local name=$1 signal=$2 to=$3 step=$4 run sleeper status=0
  shift 4
  rm -rf "$fake/build/sample" "$calls.sleep"
  set -m
  (cd "$tmp/here" && exec env "$@" PATH="$tmp/stub-bin:$PATH" WYST_STUB_CALLS="$calls" WYST_STUB_SLOW=600 \
    "$fake/scripts/run-example.sh" >/dev/null 2>"$tmp/stop.err") &
  run=$!
  set +m
  until_true 10 test -s "$calls.sleep" || fail "$name: the step did not start: $(cat "$tmp/stop.err")"
  sleeper=$(cat "$calls.sleep" 2>/dev/null || true)
  if [ "$to" = group ]; then kill "-$signal" -- "-$run"; else kill "-$signal" "$run"; fi
  if ! until_true 5 ended "$run"; then
    fail "$name: still runs 5 s after SIG$signal"
    kill -KILL -- "-$run" 2>/dev/null || true
  fi
  wait "$run" || status=$?
  if ((status < 128)) || ! grep -q "^stopped by SIG$signal while: $step" "$tmp/stop.err"; then
    fail "$name: status $status: $(cat "$tmp/stop.err")"
  fi
  if [ -n "$sleeper" ] && ! until_true 5 ended "$sleeper"; then
    fail "$name: the step's process $sleeper runs on"
    kill -KILL "$sleeper" 2>/dev/null || true
  fi
  if [ -n "$(ls -A "$fake/build/sample" 2>/dev/null)" ]; then
    fail "$name: left $(ls -A "$fake/build/sample")"
  fi
}
stop_case "Ctrl-C in the build" INT group building --ignore-signal=INT
stop_case "SIGINT to the script alone, ignored at its start" INT script building --ignore-signal=INT
# The build stand-in sleeps only when told to: here the generator does.
# shellcheck disable=SC2016
printf '#!/bin/sh\necho "cmake $*" >>"$WYST_STUB_CALLS"\n' >"$tmp/stub-bin/cmake"
stop_case "SIGTERM to the script alone while it writes the sample" TERM script generating

# test-windows.sh acts on SIGTERM to its own process at once, not when the
# step ends, and ends the step (here a stand-in for the packages' install).
cp scripts/test-windows.sh "$fake/scripts/"
printf '#!/bin/sh\nsleep 600 &\necho $! >"%s"\nwait\n' "$tmp/install.pid" >"$fake/scripts/install-cross-deps.sh"
chmod +x "$fake/scripts/install-cross-deps.sh"
WYST_CROSS_CACHE="$tmp/cache-windows" "$fake/scripts/test-windows.sh" "$tmp/build-windows" >/dev/null 2>"$tmp/windows.err" &
run=$!
expect_term_stops test-windows.sh "$run" "$tmp/install.pid" "$tmp/windows.err" "installing the cross tools"

if ((failures)); then
  echo "$failures script checks failed"
  exit 1
fi
echo "script checks passed"
