#!/usr/bin/env -S --default-signal=INT,TERM bash
# Installs what is missing, builds everything and runs every test, then the
# checks of the scripts themselves.
# Usage: scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
# BUILD_DIR (default: build in the repository) and paths in the cmake
# arguments are read from the folder the script is called from; cmake
# arguments may also come first. Each step says what it does on standard
# error, the build its progress; the configure and build output is kept in
# BUILD_DIR/logs/ (its end shown when a step fails). Standard output holds
# ctest's report alone. CI leaves out what another of its legs runs already:
# WYST_CTEST_EXCLUDE (a ctest -E pattern) and WYST_SCRIPT_CHECKS=0.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
wyst_stoppable
wyst_real_folder

wyst_build_dir "$repo/build" "$@"
shift "$wyst_taken"
build=$wyst_build_dir
shown=$(wyst_shown "$build")
wyst_step "checking the packages the build needs (scripts/install-deps.sh)"
wyst_run "$repo/scripts/install-deps.sh" >&2
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
logs="$build/logs"
wyst_run mkdir -p -- "$logs"
wyst_step "configuring the build in $shown/ (log: $shown/logs/configure.log)"
wyst_logged "$logs/configure.log" cmake -S "$repo" -B "$build" -DWYST_BUILD_TESTS=ON "$@"
jobs=$(nproc)
wyst_step "building everything in $shown/ with $(wyst_jobs "$jobs") (log: $shown/logs/build.log)"
wyst_build "$logs/build.log" cmake --build "$build" -j"$jobs"
wyst_step "running the tests (ctest)"
wyst_run ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300 ${WYST_CTEST_EXCLUDE:+-E "$WYST_CTEST_EXCLUDE"}
if [[ "${WYST_SCRIPT_CHECKS:-1}" == 0 ]]; then exit 0; fi
wyst_step "checking the scripts (scripts/test-scripts.sh)"
wyst_run "$repo/scripts/test-scripts.sh" >&2
