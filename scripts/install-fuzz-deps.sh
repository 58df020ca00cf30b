#!/usr/bin/env -S --default-signal=INT,TERM bash
# Installs what the fuzz targets and the sanitizer build need on top of the
# normal build: the release's clang (scripts/llvm-version.sh) with libFuzzer
# and the sanitizer runtimes, and its symbolizer for readable reports.
# Usage: scripts/install-fuzz-deps.sh [--list]   (--list: print the packages,
# a line each, and install nothing)
set -euo pipefail
version=$("$(dirname "$0")/llvm-version.sh")
packages=("clang-$version" "libclang-rt-$version-dev" "llvm-$version")
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
exec "$(dirname "$0")/install-deps.sh" "${packages[@]}" "$@"
