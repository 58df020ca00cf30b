#!/usr/bin/env bash
# One line per fuzz run from its log (-print_final_stats=1 -print_coverage=1):
# executions, and the share of instrumented edges reached in the library's
# own sources and in the therapy rules (the rule functions and both rule
# engines, without the one-time set-up of the shared cause lists, which runs
# before fuzzing starts).
#
# Given the fuzz binary, the rules' share is also told without the edges that
# lead only to a sanitizer's error report: UndefinedBehaviorSanitizer checks
# every access through a reference, and no input reaches those edges without
# a finding.
# Usage: fuzz/coverage-summary.sh TARGET LOG [BINARY]
set -euo pipefail
target="$1"
log="$2"
binary="${3:-}"
root="$(cd "$(dirname "$0")/.." && pwd -P)"
rules_pattern='/Libraries/TherapyConfiguration/Sources/(TherapyRules|ZelvoTherapyConfigurationState)\.cpp$'

# The rule functions named in the log, one a line.
rule_functions() {
  awk -v pattern="$rules_pattern" '
    /^(UN)?COVERED_FUNC:/ && !/SharedCauses::SharedCauses/ {
      file = $NF; sub(/:[0-9]+$/, "", file)
      if (file !~ pattern) next
      name = $0; sub(/^[^\/]*\/[0-9]+ /, "", name); sub(/ [^ ]+$/, "", name)
      print name
    }' "$log"
}

# "count<TAB>function" for the rule functions' edges that end in a call of a
# sanitizer's report. Only the address range of those functions is read.
report_edges() {
  local names range
  names="$(mktemp)"
  rule_functions | sort -u > "$names"
  range="$(nm -C --defined-only -S -t d "$binary" | awk -v names="$names" '
    BEGIN { while ((getline line < names) > 0) wanted[line] = 1 }
    {
      name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
      if (!(name in wanted)) next
      start = $1 + 0; end = start + $2
      if (low == "" || start < low) low = start
      if (end > high) high = end
    }
    END { if (low != "") printf "%d %d\n", low, high }')"
  if [[ -n "$range" ]]; then
    read -r low high <<< "$range"
    "llvm-objdump-$("$root/scripts/llvm-version.sh")" -d --no-show-raw-insn -C --start-address="$low" --stop-address="$high" "$binary" | awk '
      /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); edge = 0; next }
      /<__start___sancov_cntrs/ { edge = 1; next }
      edge && /\tcall/ { if (/<__ubsan_handle_|<__asan_report_/) count[name]++; edge = 0; next }
      edge && /\t(ret|jmp|j[a-z]+)\t/ { edge = 0 }
      END { for (name in count) printf "%d\t%s\n", count[name], name }'
  fi
  rm -f "$names"
}

reports=/dev/null
if [[ -n "$binary" ]]; then
  reports="$(mktemp)"
  trap 'rm -f "$reports"' EXIT
  report_edges > "$reports"
fi

awk -v target="$target" -v root="$root/" -v pattern="$rules_pattern" -v reports="$reports" '
  BEGIN {
    while ((getline line < reports) > 0) {
      split(line, f, "\t"); checks[f[2]] = f[1]
    }
  }
  /^stat::number_of_executed_units:/ { runs = $2 }
  /^stat::average_exec_per_sec:/ { rate = $2 }
  /^(UN)?COVERED_FUNC:/ {
    split($5, e, "/"); file = $NF; sub(/:[0-9]+$/, "", file)
    if (index(file, root) != 1 || index(file, root "fuzz/") == 1) next
    lib_hit += e[1]; lib_all += e[2]
    if (file ~ pattern && $0 !~ /SharedCauses::SharedCauses/) {
      name = $0; sub(/^[^\/]*\/[0-9]+ /, "", name); sub(/ [^ ]+$/, "", name)
      rules_hit += e[1]; rules_all += e[2]; rules_checks += checks[name]
    }
  }
  function share(hit, all) { return all ? sprintf("%d/%d edges (%.0f%%)", hit, all, 100 * hit / all) : "none" }
  END {
    printf "%s: %d executions (%d/s); library %s; therapy rules %s", target, runs, rate,
      share(lib_hit, lib_all), share(rules_hit, rules_all)
    if (rules_checks) printf ", %s without sanitizer reports", share(rules_hit, rules_all - rules_checks)
    printf "\n"
  }' "$log"
