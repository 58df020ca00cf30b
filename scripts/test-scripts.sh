#!/usr/bin/env bash
# Checks of the scripts' own behaviour that need neither a build nor Wine (a
# few seconds): the cache's lock (its waiting line, a caller that holds it, a
# stop while waiting, also with SIGINT ignored at the start), wine-run.sh's
# output file, and the end of a failed build's log.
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
    sleep 0.2
  done
}
# ended <pid>: whether a child started in the background has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }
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
  if ! until_true 10 grep -q '^waiting for ' "$err"; then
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

# wine-run.sh: the program's output with CR LF made LF and its status; no
# file stays behind, also when the script is killed with SIGKILL (as ctest's
# timeout does).
mkdir -p "$tmp/wine-tmp"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/wine"
chmod +x "$tmp/bin/wine"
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

if ((failures)); then
  echo "$failures script checks failed"
  exit 1
fi
echo "script checks passed"
