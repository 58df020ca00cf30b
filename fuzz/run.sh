#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over its
# seed corpus. Fails on the first finding (crash, sanitizer report, broken
# invariant, leak, timeout or memory limit); the input that found it is left
# in the build folder's findings/ as crash-*, leak-*, timeout-* or oom-*.
#
# Usage: fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#   FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   FUZZ_JOBS       parallel fuzzing processes per target (default 1)
#   FUZZ_KEEP=1     add the new inputs found to the seed corpora in fuzz/corpus
#   FUZZ_SEED=N     libFuzzer's random seed (default: a new one each run); CI
#                   fixes it so that a run explores the same inputs each time
#   FUZZ_PARALLEL   targets fuzzed at the same time (default: the cores this
#                   process may use, divided by FUZZ_JOBS), each on a core of
#                   its own for its whole time
set -euo pipefail
cd -P "$(dirname "$0")/.."
scripts/install-fuzz-deps.sh
# The release's clang (14 on Debian 12, 19 on Debian 13).
llvm=$(scripts/llvm-version.sh)
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

seconds="${1:-60}"
shift || true
all_targets=(config_document config_document_structured host_operations therapy_rules database_image)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
CC="clang-$llvm" CXX="clang++-$llvm" cmake -S fuzz -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
# The targets to run and the seed writer (so that it keeps compiling), not
# the rest of the tree that the fuzz project sees.
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" wyst-fuzz-seeds

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v "llvm-symbolizer-$llvm" || true)}"
findings="$build_dir/findings"
mkdir -p "$findings"

jobs_per_target="${FUZZ_JOBS:-1}"
parallel="${FUZZ_PARALLEL:-$(($(nproc) / jobs_per_target))}"
if ((parallel < 1)); then parallel=1; fi

# One target for its time; its log and exit status stay in the build folder.
# A stop of the process group (Ctrl-C) ends it: bash starts a job with & with
# SIGINT ignored.
fuzz_target() {
  trap - INT
  local target="$1"
  local binary="$build_dir/fuzz_$target"
  local seeds="fuzz/corpus/$target"
  local work="$build_dir/corpus/$target"
  mkdir -p "$work" "$seeds"
  local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024
                 -artifact_prefix="$findings/$target-" -print_final_stats=1 -print_coverage=1)
  case "$target" in
    # Each input covers so many counters that the entropic schedule's
    # bookkeeping would take most of the time.
    host_operations | therapy_rules | database_image) options+=(-entropic=0) ;;
  esac
  if [[ -n "${FUZZ_SEED:-}" ]]; then
    options+=(-seed="$FUZZ_SEED")
  fi
  if ((jobs_per_target > 1)); then
    options+=(-jobs="$jobs_per_target" -workers="$jobs_per_target")
  fi
  local status=0
  "$binary" "${options[@]}" "$work" "$seeds" > "$build_dir/$target.log" 2>&1 || status=$?
  echo "$status" > "$build_dir/$target.status"
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
for target in "${targets[@]}"; do
  rm -f "$build_dir/$target.status"
  while (($(jobs -rp | wc -l) >= parallel)); do
    wait -n || true
  done
  echo "fuzzing $target for ${seconds}s"
  fuzz_target "$target" &
done
wait

for target in "${targets[@]}"; do
  log="$build_dir/$target.log"
  if [[ "$(cat "$build_dir/$target.status" 2>/dev/null)" != 0 ]]; then
    grep -v '^COVERED_FUNC\|^UNCOVERED_FUNC' "$log" | tail -60
    echo "FINDING in $target; input in $findings"
    exit 1
  fi
  fuzz/coverage-summary.sh "$target" "$log" "$build_dir/fuzz_$target"
  if [[ "${FUZZ_KEEP:-0}" == 1 ]]; then
    "$build_dir/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$build_dir/corpus/$target" > /dev/null 2>&1
  fi
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
