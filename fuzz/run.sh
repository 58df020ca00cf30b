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
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-fuzz-deps.sh

seconds="${1:-60}"
shift || true
all_targets=(config_document config_document_structured host_operations therapy_rules database_image)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build_dir" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"
findings="$build_dir/findings"
mkdir -p "$findings"

for target in "${targets[@]}"; do
  binary="$build_dir/fuzz_$target"
  seeds="fuzz/corpus/$target"
  work="$build_dir/corpus/$target"
  mkdir -p "$work" "$seeds"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1024
           -artifact_prefix="$findings/$target-" -print_final_stats=1 -print_coverage=1)
  case "$target" in
    # Each input covers so many counters that the entropic schedule's
    # bookkeeping would take most of the time.
    host_operations | therapy_rules | database_image) options+=(-entropic=0) ;;
  esac
  if [[ -n "${FUZZ_SEED:-}" ]]; then
    options+=(-seed="$FUZZ_SEED")
  fi
  if [[ "${FUZZ_JOBS:-1}" -gt 1 ]]; then
    options+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
  fi
  log="$build_dir/$target.log"
  echo "fuzzing $target for ${seconds}s"
  if ! "$binary" "${options[@]}" "$work" "$seeds" > "$log" 2>&1; then
    grep -v '^COVERED_FUNC\|^UNCOVERED_FUNC' "$log" | tail -60
    echo "FINDING in $target; input in $findings"
    exit 1
  fi
  fuzz/coverage-summary.sh "$target" "$log" "$binary"
  if [[ "${FUZZ_KEEP:-0}" == 1 ]]; then
    "$binary" -merge=1 "$seeds" "$work" > /dev/null 2>&1
  fi
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
