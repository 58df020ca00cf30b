#!/bin/sh
# Instructions per call of every export (docs/performance.md, "At the
# export"): builds ExportCalls and what it loads in BUILD_DIR (default
# build-release, a Release build), runs it under callgrind on a 30-day
# database of wyst-sample-db (seed 1) and prints, for each row of
# ExportCalls, the inclusive cost of the row's calls of its export divided
# by their number. LIBRARY: another build's library to call instead.
#
#   WYST_DLL/Benchmarks/export-costs.sh [BUILD_DIR [LIBRARY]]
set -eu
build=${1:-build-release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build" --target ExportCalls wyst-sample-db >"$work/log" 2>&1; then
    cat "$work/log" >&2
    exit 1
fi
"$build/tools/wyst-sample-db/wyst-sample-db" --days 30 --seed 1 "$work/sample.db" >/dev/null
if ! valgrind --tool=callgrind --compress-strings=no --compress-pos=no --callgrind-out-file="$work/out" \
    "$build/WYST_DLL/ExportCalls" "$work/sample.db" ${2+"$2"} 2>"$work/log"; then
    cat "$work/log" >&2
    exit 1
fi
# A row is a function row::<name> of ExportCalls; the cost line after a
# calls= line holds the inclusive cost of those calls.
awk '
/^fn=/ { row = ""; if (match($0, /^fn=row::[A-Za-z_]+/)) row = substr($0, 9, RLENGTH - 8) }
/^cfn=/ { callee = substr($0, 5) }
/^calls=/ && row != "" && callee ~ /^(createHandle|freeHandle|loadDb|set_logger|set_option|version|(config|history|statistic)_[A-Za-z]+)$/ {
    if ((row in export) && export[row] != callee) {
        print "row " row " calls " export[row] " and " callee > "/dev/stderr"
        failed = 1
    }
    export[row] = callee
    calls[row] += substr($1, 7)
    getline
    cost[row] += $2
}
END {
    for (row in calls) printf "%-32s %6d %12.0f\n", row, calls[row], cost[row] / calls[row]
    exit failed
}' "$work/out" >"$work/table"
printf '%-32s %6s %12s\n' row calls 'per call'
sort "$work/table"
