#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL (Release, stripped) and the tests with
# mingw-w64 and runs the tests under Wine: one test program, started as a few
# processes that share the tests out. Installs what is missing first.
# Usage: scripts/test-windows.sh [BUILD_DIR] [extra cmake arguments...]
#   BUILD_DIR is read from the folder the script is called from; cmake
#   arguments may come first.
#   WYST_CROSS_CACHE  cache of the target libraries and the Wine prefix (default .cross-cache)
#   WYST_JOBS         parallel jobs (default: the number of cores)
#   WYST_TEST_SHARDS  processes that run the tests (default 2; each start under qemu takes minutes)
#   WYST_FORCE_QEMU=1 run 32-bit programs through qemu-i386 even where the kernel runs them
#   WYST_WINDOWS_DLL_ONLY=1  build the DLL and the host that loads it, not the
#                     test program, and run the DLL's own tests (WystDll*: its
#                     shipped form, its exports, a host that loads it, the
#                     install for Windows hosts)
# Each step's output is also kept in BUILD_DIR/logs; the run ends with the time
# of each step and, if a step failed, that step and the end of its log.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
wyst_default_signals "$@"
wyst_build_dir "$repo/build-windows" "$@"
shift "$wyst_taken"
build_dir=$wyst_build_dir
cd "$repo"
jobs="${WYST_JOBS:-$(nproc)}"
shards="${WYST_TEST_SHARDS:-$((jobs < 2 ? 1 : 2))}"
# Normalised (no "//", no trailing "/"), as the build maps the path away.
WYST_CROSS_CACHE=$(realpath -ms -- "${WYST_CROSS_CACHE:-$repo/.cross-cache}")
export WYST_CROSS_CACHE
mkdir -p "$build_dir/logs"
logs="$(cd "$build_dir/logs" && pwd -P)"

started=$SECONDS
step=""
step_log=""
step_started=$SECONDS
times=()
# begin <what the step does> [<its log>]
begin() {
  end_step
  step="$1"
  step_log="${2:-}"
  step_started=$SECONDS
  echo "--- $step"
}
end_step() {
  if [ -n "$step" ]; then
    times+=("$(printf '%-58s %4d s' "$step" $((SECONDS - step_started)))")
  fi
}

# Wine's commands run without TMPDIR: Debian 13's Wine 10 keeps its server's
# folder under TMPDIR where /run/user/UID does not exist, and aborts whenever
# TMPDIR is set ("free(): invalid pointer"; wineserver -p status 1, wine
# 134); without it, it takes /tmp. The build and the tests keep the caller's
# TMPDIR (wine-run.sh does the same for the programs it starts).
wine_cmd() { env -u TMPDIR "$@"; }
# wine_failed <command> <status> <its log>: the line that says which Wine
# command failed, with its status and the last line it wrote.
wine_failed() {
  local last
  last=$(tr -d '\r' <"$3" | grep -v '^$' | tail -n 1)
  echo "error: Wine failed: $1 ended with status $2; its last output line: ${last:-(none)}"
}

# Wine for 32-bit programs: the i386 loader runs natively where the kernel can
# run 32-bit programs, else through qemu-i386 registered with binfmt_misc
# under an entry of this run's own, which it removes at its end: another run
# on the machine (or in another container, which may have the same process
# id) may still use its own. One wine server serves the whole run.
binfmt=/proc/sys/fs/binfmt_misc
entry_prefix=wyst-qemu-i386-
entry=$entry_prefix$$-$RANDOM
registered=0
server_started=0
wineboot_pid=""
lock_waiter=""
stopped=""
stop_wine() {
  local pid
  wine_cmd wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
  for pid in $(wyst_wine_processes "$WINEPREFIX"); do kill -KILL "$pid" 2>/dev/null || true; done
  wine_cmd wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
}
cleanup() {
  local status=$?
  trap '' INT TERM
  # The step under way, with what it started (the build's compiles, ctest and
  # the programs it runs under Wine).
  wyst_end_job
  if [ -n "$lock_waiter" ]; then kill "$lock_waiter" 2>/dev/null || true; fi
  if [ -n "$wineboot_pid" ]; then kill "$wineboot_pid" 2>/dev/null || true; fi
  if ((server_started)); then stop_wine; fi
  if [ -n "$wineboot_pid" ]; then wait "$wineboot_pid" 2>/dev/null || true; fi
  if ((registered)); then echo -1 >"$binfmt/$entry" || true; fi
  end_step
  echo
  echo "Windows build and test steps:"
  printf '  %s\n' "${times[@]}"
  printf '  %-58s %4d s\n' "in all" $((SECONDS - started))
  # The cause last, where a log that is cut short or read from its end shows it.
  if [ -n "$stopped" ]; then
    echo "the Windows build and test run was stopped by $stopped while: $step" >&2
  elif ((status != 0)); then
    echo "error: the Windows build and test run failed (status $status) while: $step" >&2
    if [ -n "$step_log" ] && [ -s "$step_log" ]; then
      echo "--- the last lines of $step_log:" >&2
      tail -n 40 "$step_log" | tr -d '\r' >&2
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
# A stopped run cleans up as well, and says that it was stopped (the package
# scripts it runs leave that line to it).
export WYST_STOPS_SAID_BY=$$
trap 'stopped=SIGINT; exit 130' INT
trap 'stopped=SIGTERM; exit 143' TERM

# logged <command...>: the command's output also in the step's log. Each
# long step runs through wyst_run, so that a stop is acted on at once and
# ends it.
logged() {
  "$@" 2>&1 | tee "$step_log" 9>&-
}

begin "installing the cross tools and Wine" "$logs/packages.log"
wyst_run logged scripts/install-cross-deps.sh
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# Another run's entry lets 32-bit programs start here only until that run ends.
other_runs=$(compgen -G "$binfmt/$entry_prefix*" || true)
if [ "${WYST_FORCE_QEMU:-0}" = 1 ] || [ -n "$other_runs" ] ||
  ! wine_cmd /usr/lib/wine/wineserver32 --version >/dev/null 2>&1 </dev/null; then
  begin "registering qemu-i386 with binfmt_misc"
  # The mount stays: other runs' entries live in it.
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$entry:M::$magic:$mask:/usr/bin/qemu-i386:POCF" >"$binfmt/register"
  registered=1
  echo "32-bit programs run through $(qemu-i386 --version | head -1), binfmt_misc entry $entry"
  # install-cross-deps.sh takes qemu 8.1 or later where it can. An older one
  # searches its guest address space for free pages page by page, many times
  # over while Wine sets up, so each start costs minutes: a guest space of
  # 3 GiB, a 32-bit kernel's, makes that about a fifth cheaper than its
  # default of 4 GiB. And Wine under it crashes a program whose threads run
  # at once (a fifteen-line one with two threads does): the thread test runs
  # its threads one after another.
  qemu_version=$(qemu-i386 --version | sed -n '1s/^qemu-i386 version \([0-9.]*\).*/\1/p')
  if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt 8.1; then
    echo "qemu-i386 ${qemu_version:-of unknown version} is older than 8.1: each start takes minutes"
    export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0xc0000000}"
    export WYST_THREADS_ONE_AT_A_TIME=1
    echo "threads of a test run one after another (WYST_THREADS_ONE_AT_A_TIME=1)"
  fi
fi

# Runs that share a cache take turns: a Wine prefix has one wine server, which
# each run stops at its end, and the target libraries are rebuilt in place.
# Wine starts without the lock's descriptor (WYST_LOCK_FD tells wine-run.sh
# which to close): Wine's helper processes inherit it and outlive a run killed
# by SIGKILL under the persistent server, and would hold off every later run.
# The build and ctest keep it, so a run whose script alone was killed holds
# the cache until they end.
mkdir -p "$WYST_CROSS_CACHE"
exec 9>"$WYST_CROSS_CACHE/.lock"
export WYST_LOCK_FD=9
# build-cross-deps.sh takes the same lock, on this descriptor when it has it.
if ! flock -n 9; then
  holders=$(wyst_lock_holders "$WYST_CROSS_CACHE/.lock")
  begin "waiting for the other run that uses $WYST_CROSS_CACHE: ${holders:-a process that has ended since} holds its lock"
  # In the background, so that a stop is handled at once.
  flock 9 &
  lock_waiter=$!
  wait "$lock_waiter"
  lock_waiter=""
fi

export WINEPREFIX="${WINEPREFIX:-$WYST_CROSS_CACHE/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installers while the prefix is made; no debugger for a
# crashing program (winedbg under qemu hung until ctest's timeout); no Wayland
# driver (Wine 10's, finding no display, wrote an error into a program's output).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winewayland.drv=d"
mkdir -p "$WINEPREFIX"
# With the lock held, a server still up on the prefix is one that a killed
# run left (with that run's Wine processes): it is stopped first, as a second
# server for the prefix cannot start.
if wine_cmd timeout 60 wineserver -k </dev/null >/dev/null 2>&1 9>&-; then
  echo "stopped the wine server (and its Wine processes) that an earlier run left on $WINEPREFIX"
fi
left=$(wyst_wine_processes "$WINEPREFIX")
if [ -n "$left" ]; then
  stop_wine
  echo "stopped the Wine processes ${left//$'\n'/ } that an earlier run left on $WINEPREFIX outside a wine server"
fi

# A prefix is ready once it is whole: wineboot -i stopped part way (a run
# killed or stopped while it worked) has already written .update-timestamp,
# and a second wineboot -i then returns 0 at once and leaves the 32-bit half
# out, so that no 32-bit program starts ("could not load kernel32.dll"). A
# prefix that is not whole is made anew.
prefix_missing() {
  local file
  for file in "${prefix_files[@]}"; do
    if [ ! -s "$WINEPREFIX/$file" ]; then echo "$file"; return 0; fi
  done
  if ! grep -qF "$wow64_key" "$WINEPREFIX/system.reg" 2>/dev/null; then
    echo "system.reg's key $wow64_key"
  fi
}
prefix_files=(system.reg user.reg drive_c/windows/system32/kernel32.dll drive_c/windows/syswow64/kernel32.dll
  drive_c/windows/syswow64/ntdll.dll drive_c/windows/syswow64/rundll32.exe)
# The 32-bit half of the registry, written by the last step of wineboot -i
# (the Wow64Install section, run by the 32-bit rundll32).
wow64_key='[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion]'
wineboot_log="$logs/wineboot.log"
missing=.wyst-ready
if [ -f "$WINEPREFIX/.wyst-ready" ]; then missing=$(prefix_missing); fi
if [ -n "$missing" ]; then
  begin "starting to make the Wine prefix $WINEPREFIX" "$wineboot_log"
  if [ -e "$WINEPREFIX/system.reg" ] || [ -e "$WINEPREFIX/.update-timestamp" ]; then
    echo "the Wine prefix $WINEPREFIX is not whole (no $missing): it is made anew"
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # A new prefix takes minutes to prepare: that runs while the build does.
  # The 64-bit loader makes it: the prefix is a 64-bit one either way, and
  # the 32-bit loader's wineboot restarts itself as the 64-bit wineboot once
  # the first boot is done, at which point the wine server has been seen to
  # kill both together with the loader (status 137) in three runs of three on
  # a busy machine. The 64-bit loader runs natively, with no such restart.
  # The server it starts saves the registry as it ends: that is waited for
  # before the prefix is checked.
  loader=wine
  if [ -x /usr/lib/wine/wine64 ]; then loader=/usr/lib/wine/wine64; fi
  # Wine 10 under qemu on 2 busy cores once returned with the 32-bit half
  # missing (no syswow64 files), and made it whole when run again: a second
  # try, then the run fails.
  server_started=1
  {
    wineboot_started=$SECONDS
    for attempt in 1 2; do
      wine_cmd "$loader" wineboot -i </dev/null 2>&1 || {
        status=$?
        wine_failed "$loader wineboot -i (after $((SECONDS - wineboot_started)) s)" "$status" "$wineboot_log"
        exit "$status"
      }
      wine_cmd wineserver -w </dev/null
      missing=$(prefix_missing)
      if [ -z "$missing" ]; then break; fi
      echo "$loader wineboot -i left the Wine prefix without $missing after $((SECONDS - wineboot_started)) s"
      if ((attempt == 2)); then exit 1; fi
      echo "making the Wine prefix anew, once more"
      rm -rf "$WINEPREFIX"
      mkdir -p "$WINEPREFIX"
    done
    touch "$WINEPREFIX/.wyst-ready"
    echo "the Wine prefix took $((SECONDS - wineboot_started)) s"
  } >"$wineboot_log" 2>&1 9>&- &
  wineboot_pid=$!
fi

begin "building SQLite, mbed TLS and googletest for the target" "$WYST_CROSS_CACHE/build.log"
wyst_run env WYST_JOBS="$jobs" scripts/build-cross-deps.sh >"$logs/cross-prefix.txt"
prefix=$(cat "$logs/cross-prefix.txt")

targets=()
tests=()
if [ "${WYST_WINDOWS_DLL_ONLY:-0}" = 1 ]; then
  targets=(--target WYST_DLL WystLoadLibraryHost)
  tests=(-R '^WystDll')
fi

begin "configuring the cross-build" "$logs/configure.log"
wyst_run cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-w64-mingw32.cmake" \
  -DWYST_CROSS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DWYST_BUILD_TESTS=ON -DWYST_BUILD_BENCHMARKS=OFF \
  -DWYST_TEST_SHARDS="$shards" "$@" >"$step_log" 2>&1

begin "building the DLL and the test programs" "$logs/build.log"
wyst_run logged cmake --build "$build_dir" -j"$jobs" "${targets[@]}"

if [ -n "$wineboot_pid" ]; then
  begin "waiting for the Wine prefix $WINEPREFIX" "$wineboot_log"
  wait "$wineboot_pid"
  wineboot_pid=""
  cat "$wineboot_log"
fi

begin "starting the wine server for $WINEPREFIX" "$logs/wineserver.log"
# The server goes on in the background with this output: a file, not a pipe.
status=0
wine_cmd wineserver -p </dev/null >"$step_log" 2>&1 9>&- || status=$?
if ((status != 0)); then
  wine_failed "wineserver -p (for $WINEPREFIX)" "$status" "$step_log" >&2
  exit "$status"
fi
server_started=1

begin "running the tests under Wine" "$logs/ctest.log"
wyst_run logged ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --timeout 1800 "${tests[@]}"
