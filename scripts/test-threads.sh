#!/usr/bin/env bash
# Builds the library and its thread tests with ThreadSanitizer and runs those
# tests: calls from several threads, on separate handles and on one handle.
# Usage: scripts/test-threads.sh [BUILD_DIR] [extra cmake arguments...]
#   WYST_JOBS  parallel jobs (default: the number of cores)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
build_dir="${1:-build-tsan}"
shift || true
jobs="${WYST_JOBS:-$(nproc)}"
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

cmake -S . -B "$build_dir" -DWYST_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=Debug -DWYST_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build_dir" -j"$jobs" --target WystDllThreadTests
ctest --test-dir "$build_dir" -R '^Thread(Exports|Refusal)\.' --no-tests=error --output-on-failure --timeout 600
