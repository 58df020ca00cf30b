#!/usr/bin/env bash
# One line per fuzz run from its log (-print_final_stats=1 -print_coverage=1):
# executions, and the share of instrumented edges reached in the library's
# own sources and in the therapy rules (the rules' source without its one-time
# set-up of the shared cause lists, which runs before fuzzing starts; the rule
# functions are inlined into the state computation and counted there).
# Usage: fuzz/coverage-summary.sh TARGET LOG
set -euo pipefail
target="$1"
log="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
awk -v target="$target" -v root="$root/" '
  /^stat::number_of_executed_units:/ { runs = $2 }
  /^stat::average_exec_per_sec:/ { rate = $2 }
  /^(UN)?COVERED_FUNC:/ {
    split($5, e, "/"); file = $NF; sub(/:[0-9]+$/, "", file)
    if (index(file, root) != 1 || index(file, root "fuzz/") == 1) next
    lib_hit += e[1]; lib_all += e[2]
    if (file ~ /ZelvoTherapyConfigurationState\.cpp$/ && $0 !~ /SharedCauses::SharedCauses/) {
      rules_hit += e[1]; rules_all += e[2]
    }
  }
  function share(hit, all) { return all ? sprintf("%d/%d edges (%.0f%%)", hit, all, 100 * hit / all) : "none" }
  END {
    printf "%s: %d executions (%d/s); library %s; therapy rules %s\n",
      target, runs, rate, share(lib_hit, lib_all), share(rules_hit, rules_all)
  }' "$log"
