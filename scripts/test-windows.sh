#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLL (Release, stripped) and the tests with
# mingw-w64 and runs the tests under Wine: one test program, started as a few
# processes that share the tests out. Installs what is missing first.
# Usage: scripts/test-windows.sh [BUILD_DIR] [extra cmake arguments...]
#   WYST_CROSS_CACHE  cache of the target libraries and the Wine prefix (default .cross-cache)
#   WYST_JOBS         parallel jobs (default: the number of cores)
#   WYST_TEST_SHARDS  processes that run the tests (default 2; each start under qemu takes minutes)
#   WYST_FORCE_QEMU=1 run 32-bit programs through qemu-i386 even where the kernel runs them
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
build_dir="${1:-build-windows}"
shift || true
jobs="${WYST_JOBS:-$(nproc)}"
shards="${WYST_TEST_SHARDS:-$((jobs < 2 ? 1 : 2))}"
export WYST_CROSS_CACHE="${WYST_CROSS_CACHE:-$repo/.cross-cache}"
step="start"
started=$SECONDS
fail() { echo "error: Windows build and test run failed while: $step (after $((SECONDS - started)) s)" >&2; }
trap fail ERR

step="installing the cross tools and Wine"
scripts/install-cross-deps.sh
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# Wine for 32-bit programs: the i386 loader runs natively where the kernel can
# run 32-bit programs, else through qemu-i386 registered with binfmt_misc for
# this run only. One wine server serves the whole run.
binfmt=/proc/sys/fs/binfmt_misc
entry=wyst-qemu-i386
mounted_binfmt=0
registered=0
server_started=0
wineboot_pid=""
cleanup() {
  if ((server_started)); then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$wineboot_pid" ]; then wait "$wineboot_pid" 2>/dev/null || true; fi
  if ((registered)); then echo -1 >"$binfmt/$entry" || true; fi
  if ((mounted_binfmt)); then umount "$binfmt" || true; fi
}
trap cleanup EXIT
# A stopped run cleans up as well.
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "${WYST_FORCE_QEMU:-0}" = 1 ] || ! /usr/lib/wine/wineserver32 --version >/dev/null 2>&1 </dev/null; then
  step="registering qemu-i386 with binfmt_misc"
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
    mounted_binfmt=1
  fi
  if [ ! -e "$binfmt/$entry" ]; then
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":$entry:M::$magic:$mask:/usr/bin/qemu-i386:POCF" >"$binfmt/register"
    registered=1
  fi
  echo "32-bit programs run through qemu-i386 (each start is slow)"
fi

export WINEPREFIX="${WINEPREFIX:-$WYST_CROSS_CACHE/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installers while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
step="starting the wine server and preparing the prefix $WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
server_started=1
# A new prefix takes minutes to prepare: that runs while the build does.
mkdir -p "$build_dir"
if [ ! -f "$WINEPREFIX/.wyst-ready" ]; then
  # On a loaded machine a run has been seen killed after the prefix was
  # written; a further run completes it.
  {
    for attempt in 1 2 3; do
      if wine wineboot -i </dev/null >>"$build_dir/wineboot.log" 2>&1; then
        touch "$WINEPREFIX/.wyst-ready"
        exit 0
      fi
      echo "wineboot run $attempt failed" >>"$build_dir/wineboot.log"
    done
    exit 1
  } &
  wineboot_pid=$!
fi

step="building SQLite, mbed TLS and googletest for the target"
prefix=$(WYST_JOBS=$jobs scripts/build-cross-deps.sh)

step="configuring the cross-build"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/i686-w64-mingw32.cmake" -DWYST_CROSS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DWYST_BUILD_TESTS=ON -DWYST_BUILD_BENCHMARKS=OFF -DWYST_TEST_SHARDS="$shards" "$@" \
  >"$build_dir/configure.log" 2>&1 ||
  { cat "$build_dir/configure.log" >&2; false; }
step="building the DLL and the test program"
cmake --build "$build_dir" -j"$jobs"

if [ -n "$wineboot_pid" ]; then
  step="preparing the Wine prefix $WINEPREFIX"
  wait "$wineboot_pid" || { cat "$build_dir/wineboot.log" >&2; false; }
  wineboot_pid=""
fi

step="running the tests under Wine (failures above)"
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --timeout 1800
echo "Windows build and test run done in $((SECONDS - started)) s"
