#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the
# checks of the scripts themselves.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
# Each step says what it does on standard error, the build its progress; the
# configure and build output is kept in BUILD_DIR/logs/ (its end shown when a
# step fails). ctest's report goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
wyst_step "checking the packages the build needs (scripts/install-deps.sh)"
scripts/install-deps.sh >&2
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
build_dir="${1:-build}"
shift || true
logs="$build_dir/logs"
mkdir -p "$logs"
wyst_step "configuring $build_dir (log: $logs/configure.log)"
wyst_logged "$logs/configure.log" cmake -S . -B "$build_dir" -DWYST_BUILD_TESTS=ON "$@"
wyst_step "building $build_dir with $(nproc) jobs (log: $logs/build.log)"
wyst_build "$logs/build.log" cmake --build "$build_dir" -j"$(nproc)"
wyst_step "running the tests (ctest)"
ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure --timeout 300
wyst_step "checking the scripts (scripts/test-scripts.sh)"
scripts/test-scripts.sh
