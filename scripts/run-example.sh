#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the example host.
# Usage: scripts/run-example.sh [wyst-host arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target wyst-host >/dev/null
if [ "$#" -eq 0 ]; then
  set -- --verbose version option json.indent 2 get therapyMode set ipap 12.3 get ipap save-config -
fi
exec build/tools/wyst-host/wyst-host "$@"
