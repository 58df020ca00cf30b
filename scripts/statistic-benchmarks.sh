#!/usr/bin/env -S --default-signal=INT,TERM bash
# Runs the statistic benchmarks of the Storage library on the simulator's
# databases of 1, 5 and 20 years, each beside its floor: loadDb beside its
# plain SQLite scan, a 30-day selection with its 63 values beside the sums of
# those days from arrays in memory, and the whole recording's evaluation (once
# per load) with its 63 values beside flat per-day sums.
# Usage: scripts/statistic-benchmarks.sh [BUILD_DIR] [benchmark arguments...]
#   BUILD_DIR (default: build in the repository) is read from the folder the
#   script is called from.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
partial=""
# shellcheck disable=SC2016
wyst_stoppable 'if [ -n "$partial" ]; then rm -f -- "$partial" "$partial-wal" "$partial-shm" "$partial-journal"; fi'
wyst_real_folder
wyst_build_dir "$repo/build" "$@"
shift "$wyst_taken"
build_dir=$wyst_build_dir
wyst_doing="building the benchmarks in $build_dir"
wyst_run cmake --build "$build_dir" --target wyst-sample-db StorageBenchmarks -j4
databases="$build_dir/benchmark-databases"
mkdir -p "$databases"
pairs=""
for years in 1 5 20; do
    file="$databases/${years}y.db"
    # The simulator is deterministic: a database once made is kept. It is
    # written under another name first, so that one is whole or missing.
    if [ ! -f "$file" ]; then
        wyst_doing="generating $file"
        partial="$databases/.partial-${years}y.db"
        wyst_run "$build_dir/tools/wyst-sample-db/wyst-sample-db" --days $((years * 365)) "$partial"
        mv -f -- "$partial" "$file"
        partial=""
    fi
    pairs="${pairs:+$pairs,}$years=$file"
done
wyst_doing="running the benchmarks"
# The heap keeps what a load frees and serves the image from the heap:
# otherwise glibc trims or maps blocks anew depending on the sizes freed before,
# and a path or its floor pays fresh pages on some runs and not on others.
GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432}" \
WYST_SAMPLE_DATABASES="$pairs" wyst_run "$build_dir/Libraries/Storage/StorageBenchmarks" \
    --benchmark_filter='^(loadStatistics|plainSqliteReadsTheSameTables|windowSelectAndReadAll|windowFloor|selectAndReadAll|flatPerDaySums)/' "$@"
