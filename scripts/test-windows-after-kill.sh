#!/usr/bin/env bash
# Stops a run of scripts/test-windows.sh as a CI timeout, a closed terminal or
# Ctrl-C does, and checks that the next run on the same cache passes with no
# hand step: it waits for the cache's lock only while the stopped run's own
# steps live on (its script alone killed), it stops the wine server the
# killed run left, and it makes anew a Wine prefix that was stopped half made.
# Usage: scripts/test-windows-after-kill.sh [BUILD_DIR] [extra cmake arguments...]
#   WYST_KILL=group   SIGKILL to the run's process group while its tests run
#                     under Wine (default)
#   WYST_KILL=script  the same to its script alone (its steps live on)
#   WYST_KILL=prefix  SIGINT to its process group, as Ctrl-C, while it makes
#                     the Wine prefix: the prefix is removed first (the next
#                     run makes it again and must run 32-bit test programs);
#                     the run must end within 3 minutes and say it was stopped
# and the variables of test-windows.sh. Logs: BUILD_DIR/logs/killed-run.log
# and next-run.log.
set -euo pipefail
source "$(dirname "$0")/common.sh"
wyst_windows_start "$@"
shift "$wyst_taken"
kill_what="${WYST_KILL:-group}"
case "$kill_what" in
  group | script | prefix) ;;
  *) echo "error: WYST_KILL is group, script or prefix, not '$kill_what'" >&2; exit 2 ;;
esac
prefix=$WINEPREFIX
killed_log="$logs/killed-run.log"
next_log="$logs/next-run.log"

# The process group of a process.
group_of() {
  local group
  wyst_state "$1" || return 0
  # Fields after the name: state, parent, process group.
  read -r _ _ group _ <<<"$wyst_stat"
  echo "$group"
}
# The Wine processes of this prefix outside the process group given: Wine's
# helper processes (services.exe and the like) start sessions of their own.
wine_helpers() {
  local pid
  for pid in $(wyst_wine_processes "$prefix"); do
    if [ "$(group_of "$pid")" != "$1" ]; then echo "$pid"; fi
  done
}

# A check that is stopped stops the run it started (which cleans up).
current=""
# shellcheck disable=SC2016
wyst_stoppable 'if [ -n "$current" ]; then wyst_end_tree "$current"; fi'
wyst_doing="checking a Windows run after a stopped one"
# The runs it starts say their own stops.
unset WYST_STOPS_SAID_BY

if [ "$kill_what" = prefix ]; then
  # A run on a cache without the prefix makes it while it builds.
  rm -rf "$prefix"
fi

# The run to stop, in a process group of its own (job control on for this
# start only), as CI starts the Windows leg.
set -m
scripts/test-windows.sh "$build_dir" "$@" >"$killed_log" 2>&1 &
run=$!
set +m
current=$run
if [ "$kill_what" = prefix ]; then
  echo "started run $run (log: $killed_log); it is stopped with SIGINT while it makes the Wine prefix $prefix"
else
  echo "started run $run (log: $killed_log); it is killed once its tests run under Wine"
fi
# Its steps before the tests take minutes (an hour at most with an empty
# cache). Killed a second after Wine's helper processes are up, or after 4
# minutes of its tests (natively all take about 13 s); the prefix 3 s after
# wineboot -i has written its time stamp (natively the prefix takes 20 s).
deadline=$((SECONDS + 3600))
tests_started=""
stamp_seen=""
while true; do
  if [ "$kill_what" = prefix ]; then
    if [ -f "$prefix/.wyst-ready" ]; then
      echo "error: run $run made the Wine prefix before it could be stopped" >&2
      exit 1
    fi
    if [ -z "$stamp_seen" ] && [ -f "$prefix/.update-timestamp" ]; then stamp_seen=$SECONDS; fi
    if [ -n "$stamp_seen" ] && ((SECONDS - stamp_seen >= 3)); then break; fi
  fi
  if [ -z "$tests_started" ] && grep -q '^--- running the tests under Wine' "$killed_log"; then
    tests_started=$SECONDS
  fi
  if [ -n "$tests_started" ] && [ "$kill_what" != prefix ]; then
    if [ -n "$(wine_helpers "$run")" ]; then
      sleep 1
      break
    fi
    if ((SECONDS - tests_started >= 240)); then break; fi
  fi
  if ! kill -0 "$run" 2>/dev/null; then
    tail -n 30 "$killed_log" >&2
    echo "error: run $run ended before it was killed" >&2
    exit 1
  fi
  if ((SECONDS > deadline)); then
    echo "error: run $run did not reach its tests under Wine within an hour" >&2
    exit 1
  fi
  # Polled more often once the tests run: they may end within seconds.
  if [ -n "$tests_started" ] || [ -n "$stamp_seen" ]; then sleep 0.5; else sleep 2; fi
done
# The run's processes as it is stopped: after a SIGKILL to its script alone,
# its steps live on, and only they may hold off the next run.
stopped_tree=" $(wyst_tree "$run" | tr '\n' ' ')"
case "$kill_what" in
  group) signal=(-KILL -- "-$run") how="SIGKILL to its process group" ;;
  script) signal=(-KILL "$run") how="SIGKILL to its script" ;;
  prefix) signal=(-INT -- "-$run") how="SIGINT to its process group while it made the Wine prefix" ;;
esac
if ! kill "${signal[@]}" 2>/dev/null; then
  tail -n 30 "$killed_log" >&2
  echo "error: run $run ended before it could be stopped ($how)" >&2
  exit 1
fi
# A run that goes on after the signal did not stop on it (it would be waited
# for to its end, and the next run would find its prefix made).
status=0
wyst_await "$run" 3 "run $run to end after $how" || status=$?
if ((status == 124)); then
  tail -n 10 "$killed_log" >&2
  exit 1
fi
current=""
if [ "$kill_what" = prefix ] && ! grep -q '^stopped by SIGINT' "$killed_log"; then
  tail -n 10 "$killed_log" >&2
  echo "error: run $run did not say that it was stopped by SIGINT" >&2
  exit 1
fi
# Wine's processes that the stop ended may not have gone yet (a process is
# listed until its exit is done): those still there 2 s on are left behind.
sleep 2
left=$(wyst_wine_processes "$prefix" | wc -l)
echo "run $run stopped ($how); $left processes of the Wine prefix live on"
tail -n 3 "$killed_log"
if [ "$kill_what" = prefix ]; then
  echo "the prefix as the stopped run left it: $(find "$prefix/drive_c/windows/syswow64" -type f 2>/dev/null | wc -l)" \
    "files in syswow64, system.reg $(stat -c %s "$prefix/system.reg" 2>/dev/null || echo 0) bytes"
fi

# The killed run's binfmt_misc entry stays (it ran no cleanup): removed here.
for entry in /proc/sys/fs/binfmt_misc/wyst-qemu-i386-"$run"-*; do
  if [ -e "$entry" ]; then echo -1 >"$entry" || true; fi
done

# The next run. Only the killed run's own steps, alive after a SIGKILL to its
# script alone, may hold it off: a holder its waiting line names other than
# those fails the check at once.
echo "the next run on $WYST_CROSS_CACHE (log: $next_log)"
next_started=$SECONDS
waiting_since=""
waited=0
set -m
scripts/test-windows.sh "$build_dir" "$@" >"$next_log" 2>&1 &
next=$!
set +m
current=$next
while kill -0 "$next" 2>/dev/null; do
  others=""
  waiting=$(grep '^--- ' "$next_log" | tail -n 1 | grep '^--- waiting for the other run' || true)
  if [ -n "$waiting" ]; then
    waiting_since="${waiting_since:-$SECONDS}"
    waited=$((SECONDS - waiting_since))
    while read -r _ holder _; do
      if [ "$kill_what" != script ] || [[ "$stopped_tree" != *" $holder "* ]]; then others+=" $holder"; fi
    done < <(grep -o 'process [0-9]* (' <<<"$waiting")
  fi
  if [ -n "$others" ] || ((SECONDS - next_started > 3600)); then
    if [ -n "$others" ]; then echo "$waiting" >&2; fi
    kill -TERM -- "-$next" 2>/dev/null || true
    wait "$next" 2>/dev/null || true
    tail -n 25 "$next_log"
    echo "error: the run after the killed one waited for the cache's lock held by others than the killed" \
      "run's steps, or took over an hour" >&2
    exit 1
  fi
  sleep 2
done
status=0
wait "$next" || status=$?
# shellcheck disable=SC2034 # read by the clean-up (wyst_stoppable)
current=""
tail -n 25 "$next_log"
if ((status != 0)); then
  echo "error: the run after the killed one failed (status $status) in $((SECONDS - next_started)) s" >&2
  exit 1
fi
if ((left > 0)) && ! grep -Eq '^stopped the (wine server|Wine processes)' "$next_log"; then
  echo "error: the run after the killed one did not stop the wine server left behind" >&2
  exit 1
fi
if [ "$kill_what" = prefix ]; then
  # It made the prefix anew and its 32-bit test programs ran and passed.
  if ! grep -q '^--- starting to make the Wine prefix' "$next_log" ||
    ! grep -Eq 'Test +#[0-9]+: WystTests\.[0-9]+ .*Passed' "$next_log"; then
    echo "error: the run after the stopped one did not make the Wine prefix anew or ran no test program" >&2
    exit 1
  fi
fi
echo "after $how, the next run on the cache passed in $((SECONDS - next_started)) s," \
  "$waited s of them waiting for the killed run's own steps to end"
