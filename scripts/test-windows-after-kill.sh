#!/usr/bin/env -S --default-signal=INT,TERM bash
# Stops a run of scripts/test-windows.sh as a CI timeout, a closed terminal or
# Ctrl-C does, and checks that the next run on the same cache passes with no
# hand step: it takes the cache's lock at once (after the stopped run's own
# steps have ended, where its script alone was killed), it stops the wine
# server the killed run left, and it makes anew a Wine prefix that was
# stopped half made.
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
# shellcheck source=scripts/common.sh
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

# helpers_up: whether Wine's helper processes (services.exe and the like),
# which start sessions of their own, run on the prefix.
helpers_up() {
  local pid group
  for pid in $(wyst_wine_processes "$prefix"); do
    # Fields after the name: state, parent, process group.
    if wyst_state "$pid" && read -r _ _ group _ <<<"$wyst_stat" && [ "$group" != "$run" ]; then return 0; fi
  done
  return 1
}
# start_run <log> <arguments...>: a run of test-windows.sh in a process group
# of its own, as CI starts the Windows leg; sets run.
start_run() {
  wyst_group_job scripts/test-windows.sh "$build_dir" "${@:2}" >"$1" 2>&1
  run=$wyst_job
}
# until_true <minutes> <command...>: whether the command succeeds within so
# long, looked at twice a second; before the stop, the run must last.
stopped=0
until_true() {
  local until=$((SECONDS + $1 * 60))
  until "${@:2}"; do
    if ((!stopped)) && ! kill -0 "$run" 2>/dev/null; then
      tail -n 30 "$killed_log" >&2
      echo "error: run $run ended before it could be stopped" >&2
      exit 1
    fi
    if ((SECONDS > until)); then return 1; fi
    sleep 0.5
  done
}
group_gone() { ! kill -0 -- "-$run" 2>/dev/null; }
no_wine() { [ -z "$(wyst_wine_processes "$prefix")" ]; }

wyst_stoppable
wyst_doing="checking a Windows run after a stopped one"
if [ "$kill_what" = prefix ]; then
  # A run on a cache without the prefix makes it while it builds.
  rm -rf "$prefix"
fi
start_run "$killed_log" "$@"
echo "started run $run (log: $killed_log); it is stopped ($kill_what) once it makes the Wine prefix or runs its tests"
# Its steps before take minutes (an hour at most with an empty cache). The
# prefix is stopped 3 s after wineboot -i has written its time stamp
# (natively the prefix takes 20 s); else the run is killed a second after
# Wine's helper processes are up, or after 4 minutes of its tests (natively
# all take about 13 s).
if [ "$kill_what" = prefix ]; then
  until_true 60 test -f "$prefix/.update-timestamp" ||
    { echo "error: no Wine prefix made within an hour" >&2; exit 1; }
  sleep 3
  if [ -f "$prefix/.wyst-ready" ]; then
    echo "error: run $run made the Wine prefix before it could be stopped" >&2
    exit 1
  fi
else
  until_true 60 grep -q '^--- running the tests under Wine' "$killed_log" ||
    { echo "error: run $run did not reach its tests under Wine within an hour" >&2; exit 1; }
  until_true 4 helpers_up || true
  sleep 1
fi
case "$kill_what" in
  group) signal=(-KILL -- "-$run") how="SIGKILL to its process group" ;;
  script) signal=(-KILL "$run") how="SIGKILL to its script" ;;
  prefix) signal=(-INT -- "-$run") how="SIGINT to its process group while it made the Wine prefix" ;;
esac
stopped=1
if ! kill "${signal[@]}" 2>/dev/null; then
  tail -n 30 "$killed_log" >&2
  echo "error: run $run ended before it could be stopped ($how)" >&2
  exit 1
fi
# A run that goes on after the signal did not stop on it (it would be waited
# for to its end, and the next run would find its prefix made).
status=0
wyst_await "$run" 180 "run $run to end after $how" || status=$?
if ((status == 124)); then
  tail -n 10 "$killed_log" >&2
  exit 1
fi
if [ "$kill_what" = prefix ] && ! grep -q '^stopped by SIGINT' "$killed_log"; then
  tail -n 10 "$killed_log" >&2
  echo "error: run $run did not say that it was stopped by SIGINT" >&2
  exit 1
fi
echo "run $run stopped ($how); $(wyst_wine_processes "$prefix" | wc -l) processes of the Wine prefix live on"
tail -n 3 "$killed_log"
if [ "$kill_what" = prefix ]; then
  echo "the prefix as the stopped run left it: $(find "$prefix/drive_c/windows/syswow64" -type f 2>/dev/null | wc -l)" \
    "files in syswow64, system.reg $(stat -c %s "$prefix/system.reg" 2>/dev/null || echo 0) bytes"
fi

# The killed run's binfmt_misc entry stays (it ran no clean-up): removed here.
for entry in /proc/sys/fs/binfmt_misc/wyst-qemu-i386-"$run"-*; do
  if [ -e "$entry" ]; then echo -1 >"$entry" || true; fi
done

# After a SIGKILL to the script alone its steps (the build, ctest) live on,
# in its process group, and hold the cache until they end: waited for. Then
# nothing may hold the cache (Wine's processes do not keep its lock): the
# next run must take it at once, pass, and end with no Wine process of the
# prefix left (it stops those the killed run left).
killed_steps=$SECONDS
until_true 60 group_gone || { echo "error: the killed run's steps still run an hour on" >&2; exit 1; }
echo "the next run on $WYST_CROSS_CACHE (log: $next_log), $((SECONDS - killed_steps)) s after the stop"
next_started=$SECONDS
start_run "$next_log" "$@"
status=0
wyst_await "$run" 3900 "the run after the killed one" || status=$?
tail -n 25 "$next_log"
if ((status != 0)); then
  echo "error: the run after the killed one failed (status $status) in $((SECONDS - next_started)) s" >&2
  exit 1
fi
if grep '^--- waiting for the other run' "$next_log" >&2; then
  echo "error: the run after the killed one waited for the cache's lock" >&2
  exit 1
fi
# A process is listed until its exit is done.
if ! until_true 1 no_wine; then
  echo "error: Wine processes of the prefix live on after the next run: $(wyst_wine_processes "$prefix" | tr '\n' ' ')" >&2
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
echo "after $how, the next run on the cache passed in $((SECONDS - next_started)) s"
