#!/usr/bin/env -S --default-signal=INT,TERM bash
# Builds the library and its thread tests with ThreadSanitizer and runs those
# tests: calls from several threads, on separate handles and on one handle.
# Usage: scripts/test-threads.sh [BUILD_DIR] [extra cmake arguments...]
#   BUILD_DIR (default: build-tsan in the repository) is read from the folder
#   the script is called from; cmake arguments may come first.
#   WYST_JOBS  parallel jobs (default: the number of cores)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
wyst_stoppable
wyst_real_folder
wyst_build_dir "$repo/build-tsan" "$@"
shift "$wyst_taken"
build_dir=$wyst_build_dir
jobs="${WYST_JOBS:-$(nproc)}"
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

wyst_doing="configuring $build_dir"
wyst_run cmake -S "$repo" -B "$build_dir" -DWYST_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug -DWYST_BUILD_BENCHMARKS=OFF "$@"
wyst_doing="building the thread tests in $build_dir"
wyst_run cmake --build "$build_dir" -j"$jobs" --target WystDllThreadTests
wyst_doing="running the thread tests"
wyst_run ctest --test-dir "$build_dir" -R '^Thread(Exports|Refusal)\.' --no-tests=error --output-on-failure --timeout 600
