#!/usr/bin/env -S --default-signal=INT,TERM bash
# Cross-builds the 32-bit Windows DLL (Release, stripped) and the tests with
# mingw-w64 and runs the tests under Wine: one test program, started as a few
# processes that share the tests out. Installs what is missing first.
# Usage: scripts/test-windows.sh [BUILD_DIR] [extra cmake arguments...]
#   BUILD_DIR is read from the folder the script is called from; cmake
#   arguments may come first.
#   WYST_CROSS_CACHE  cache of the target libraries and the Wine prefix (default .cross-cache)
#   WYST_JOBS         parallel jobs (default: the number of cores)
#   WYST_TEST_SHARDS  processes that run the tests (default 2; 1 with one job)
#   WYST_FORCE_QEMU=1 run 32-bit programs through qemu-i386 even where the kernel runs them
#   WYST_LOCK_MINUTES  how long to wait for another run on the cache (default 60)
#   WYST_PREFIX_MINUTES how long to wait for a new Wine prefix (default 30)
#   WYST_WINDOWS_DLL_ONLY=1  build the DLL and the host that loads it, not the
#                     test program, and run the DLL's own tests (WystDll*: its
#                     shipped form, its exports, a host that loads it, the
#                     install for Windows hosts)
# Each step's output is also kept in BUILD_DIR/logs; the run ends with the time
# of each step and, if a step failed, that step and the end of its log.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
wyst_windows_start "$@"
shift "$wyst_taken"
jobs="${WYST_JOBS:-$(nproc)}"
shards="${WYST_TEST_SHARDS:-$((jobs < 2 ? 1 : 2))}"

step_log=""
# begin <what the step does> [<its log>]
begin() {
  wyst_step "$1"
  step_log="${2:-}"
}

# Wine's commands run without TMPDIR: where /run/user/UID does not exist,
# Debian 13's Wine 10 aborts whenever TMPDIR is set ("free(): invalid
# pointer"); without it, it takes /tmp (the build and the tests keep it); and
# without the cache's lock (9, below) and the script's error output.
wine_cmd() { env -u TMPDIR "$@" 9>&- {wyst_err}>&-; }
# wine_failed <command> <status> <its log>: the line that says which Wine
# command failed, with its status and the last line it wrote.
wine_failed() {
  local last
  last=$(tr -d '\r' <"$3" | grep -v '^$' | tail -n 1)
  echo "error: Wine failed: $1 ended with status $2; its last output line: ${last:-(none)}"
}

# Wine's i386 loader runs natively where the kernel runs 32-bit programs, else
# through qemu-i386 under a binfmt_misc entry of this run's own, removed at
# its end (other runs, also in containers with the same process ids, keep
# theirs). One wine server serves the whole run.
binfmt=/proc/sys/fs/binfmt_misc
entry=wyst-qemu-i386-$$-$RANDOM
registered=0
# entry_gone: says so where the entry went while the run lasted: a package
# installation that restarts systemd-binfmt (one with a file in
# /usr/lib/binfmt.d, such as llvm-N-runtime) unregisters every entry.
entry_gone() {
  if ((registered)) && [ ! -e "$binfmt/$entry" ]; then
    echo "; its binfmt_misc entry $entry was removed while it ran (systemd-binfmt restarted by a package installation?)"
  fi
}
server_started=0
wineboot_pid=""
stop_wine() {
  local pid
  wine_cmd wineserver -k </dev/null >/dev/null 2>&1 || true
  for pid in $(wyst_wine_processes "$WINEPREFIX"); do kill -KILL "$pid" 2>/dev/null || true; done
  wine_cmd wineserver -k </dev/null >/dev/null 2>&1 || true
}
# After the step under way and the prefix's wineboot have ended (wyst_stoppable).
cleanup() {
  local how="" gone
  if ((server_started)); then stop_wine; fi
  gone=$(entry_gone)
  if ((registered)) && [ -z "$gone" ]; then echo -1 >"$binfmt/$entry" || true; fi
  if [ -n "$wyst_stopped" ]; then how=stopped; elif ((wyst_status != 0)); then how=failed; fi
  wyst_time_table "Windows build and test steps" "$how"
  # The cause last, where a log that is cut short or read from its end shows it.
  if [ "$how" = failed ]; then
    echo "error: the Windows build and test run failed (status $wyst_status) while: $wyst_doing$gone" >&2
    if [ -s "$step_log" ]; then wyst_show_log "$step_log"; fi
  fi
}
wyst_stoppable cleanup

begin "installing the cross tools and Wine" "$logs/packages.log"
wyst_teed "$step_log" scripts/install-cross-deps.sh
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# As install-cross-deps.sh decided. Another run's entry, or the system's, lets
# 32-bit programs start here only while it stands: then this run registers
# its own.
begin "checking that 32-bit programs start"
if wyst_qemu_needed; then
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
  # searches its guest space for free pages page by page, so each start costs
  # minutes (3 GiB of guest space, a 32-bit kernel's, a fifth less than 4),
  # and Wine under it crashes a program whose threads run at once.
  qemu_version=$(qemu-i386 --version | sed -n '1s/^qemu-i386 version \([0-9.]*\).*/\1/p')
  if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt 8.1; then
    echo "qemu-i386 ${qemu_version:-of unknown version} is older than 8.1: each start takes minutes"
    export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0xc0000000}"
    export WYST_THREADS_ONE_AT_A_TIME=1
    echo "threads of a test run one after another (WYST_THREADS_ONE_AT_A_TIME=1)"
  fi
fi

# wineboot -i runs the 32-bit rundll32.exe and returns 0 even where it could
# not start it, leaving a prefix without its 32-bit half.
if ! probe=$(wine_cmd /usr/lib/wine/wineserver32 --version 2>&1 </dev/null); then
  echo "error: no 32-bit program starts here (/usr/lib/wine/wineserver32 --version: ${probe##*$'\n'})" >&2
  exit 1
fi

# Runs that share a cache take turns (one wine server per prefix, target
# libraries rebuilt in place). Wine starts without the lock's descriptor
# (WYST_LOCK_FD tells wine-run.sh which to close): its helper processes
# outlive a run killed by SIGKILL and would hold off every later run. The
# build and ctest keep it, so a run whose script alone was killed holds the
# cache until they end; build-cross-deps.sh takes the lock on it.
mkdir -p "$WYST_CROSS_CACHE"
exec 9>"$WYST_CROSS_CACHE/.lock"
export WYST_LOCK_FD=9
wyst_lock_cache 9

export WINEDEBUG=-all
# No Mono or Gecko installers; no debugger for a crash (winedbg under qemu
# hung until ctest's timeout); no Wayland driver (Wine 10's, finding no
# display, wrote an error into a program's output).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winewayland.drv=d"
mkdir -p "$WINEPREFIX"
# With the lock held, a server still up on the prefix is one a killed run
# left (with its Wine processes): a second server cannot start.
if wine_cmd timeout --foreground 60 wineserver -k </dev/null >/dev/null 2>&1; then
  echo "stopped the wine server (and its Wine processes) that an earlier run left on $WINEPREFIX"
fi
left=$(wyst_wine_processes "$WINEPREFIX")
if [ -n "$left" ]; then
  stop_wine
  echo "stopped the Wine processes ${left//$'\n'/ } that an earlier run left on $WINEPREFIX outside a wine server"
fi

# A prefix is ready (.wyst-ready) once it is whole: after a wineboot -i
# stopped part way, a second one returns 0 at once and leaves the 32-bit half
# out ("could not load kernel32.dll"). One that is not whole is made anew.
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
  # A new prefix takes minutes: it is made while the build runs, by the
  # native 64-bit loader (the 32-bit loader's wineboot restarts itself as the
  # 64-bit one, where the server was seen to kill both, status 137, on a busy
  # machine). The server saves the registry as it ends: waited for before the
  # prefix is checked. In a process group of its own (wyst_group_job).
  loader=wine
  if [ -x /usr/lib/wine/wine64 ]; then loader=/usr/lib/wine/wine64; fi
  server_started=1
  make_prefix() {
    started=$SECONDS
    wine_cmd "$loader" wineboot -i </dev/null 2>&1 || {
      status=$?
      wine_failed "$loader wineboot -i (after $((SECONDS - started)) s)" "$status" "$wineboot_log"
      exit "$status"
    }
    wine_cmd wineserver -w </dev/null
    missing=$(prefix_missing)
    if [ -n "$missing" ]; then
      echo "error: $loader wineboot -i left the Wine prefix $WINEPREFIX without $missing" \
        "($(find "$WINEPREFIX/drive_c/windows/syswow64" -type f 2>/dev/null | wc -l) files in syswow64)$(entry_gone)"
      exit 1
    fi
    touch "$WINEPREFIX/.wyst-ready"
    echo "the Wine prefix took $((SECONDS - started)) s"
  }
  wyst_group_job make_prefix >"$wineboot_log" 2>&1 9>&-
  wineboot_pid=$wyst_job
fi

begin "building SQLite, mbed TLS and googletest for the target" "$WYST_CROSS_CACHE/build.log"
wyst_run env WYST_JOBS="$jobs" scripts/build-cross-deps.sh

targets=()
tests=()
if [ "${WYST_WINDOWS_DLL_ONLY:-0}" = 1 ]; then
  targets=(--target WYST_DLL WystLoadLibraryHost)
  tests=(-R '^WystDll')
fi

begin "configuring the cross-build" "$logs/configure.log"
wyst_run cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-w64-mingw32.cmake" \
  -DWYST_CROSS_PREFIX="$WYST_CROSS_CACHE/i686" -DCMAKE_BUILD_TYPE=Release -DWYST_BUILD_TESTS=ON -DWYST_BUILD_BENCHMARKS=OFF \
  -DWYST_TEST_SHARDS="$shards" "$@" >"$step_log" 2>&1

begin "building the DLL and the test programs" "$logs/build.log"
wyst_teed "$step_log" cmake --build "$build_dir" -j"$jobs" "${targets[@]}"

if [ -n "$wineboot_pid" ]; then
  begin "waiting for the Wine prefix $WINEPREFIX" "$wineboot_log"
  wyst_await "$wineboot_pid" $((${WYST_PREFIX_MINUTES:-30} * 60)) "wineboot -i to make the Wine prefix $WINEPREFIX"
  wineboot_pid=""
  cat "$wineboot_log"
fi

begin "starting the wine server for $WINEPREFIX" "$logs/wineserver.log"
# The server goes on in the background with this output: a file, not a pipe.
status=0
wine_cmd wineserver -p </dev/null >"$step_log" 2>&1 || status=$?
if ((status != 0)); then
  wine_failed "wineserver -p (for $WINEPREFIX)" "$status" "$step_log" >&2
  exit "$status"
fi
server_started=1

begin "running the tests under Wine" "$logs/ctest.log"
wyst_teed "$step_log" ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --timeout 1800 "${tests[@]}"
