#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host's
# report on a device database.
# Usage: scripts/run-example.sh [DATABASE]      the report on DATABASE (default:
#                                               the sample database, generated once)
#        scripts/run-example.sh COMMAND ...     any wyst-host commands (see --help)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target wyst-host wyst-sample-db >/dev/null
host=build/tools/wyst-host/wyst-host
if [ "$#" -eq 0 ]; then
  database=build/sample/sample.db
  if [ ! -f "$database" ]; then
    mkdir -p "$(dirname "$database")"
    build/tools/wyst-sample-db/wyst-sample-db --summary "${database%.db}.json" "$database"
  fi
  set -- "$database"
fi
if [ "$#" -eq 1 ] && [ -f "$1" ]; then
  exec "$host" load "$1" report
fi
exec "$host" "$@"
