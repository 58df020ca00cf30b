#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host's
# report on a device database.
# Usage: scripts/run-example.sh [DATABASE]      the report on DATABASE (default:
#                                               the sample database, generated once)
#        scripts/run-example.sh COMMAND ...     any wyst-host commands (see --help)
# Standard output holds the host's output alone; the steps before it say what
# they do on standard error, and keep their output in build/logs/ (its end
# shown when a step fails).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
wyst_step "checking the packages the build needs (scripts/install-deps.sh)"
scripts/install-deps.sh >&2
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
logs=build/logs
mkdir -p "$logs"
wyst_step "configuring build (log: $logs/configure.log)"
wyst_logged "$logs/configure.log" cmake -S . -B build
wyst_step "building the example host with $(nproc) jobs (log: $logs/build.log)"
wyst_build "$logs/build.log" cmake --build build -j"$(nproc)" --target wyst-host wyst-sample-db
host=build/tools/wyst-host/wyst-host
if [ "$#" -eq 0 ]; then
  database=build/sample/sample.db
  if [ ! -f "$database" ]; then
    wyst_step "generating the sample database $database"
    mkdir -p "$(dirname "$database")"
    build/tools/wyst-sample-db/wyst-sample-db --summary "${database%.db}.json" "$database" >&2
  fi
  set -- "$database"
fi
if [ "$#" -eq 1 ] && [ -f "$1" ]; then
  exec "$host" load "$1" report
fi
exec "$host" "$@"
