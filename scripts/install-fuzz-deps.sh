#!/usr/bin/env bash
# Installs what the fuzz targets need on top of the normal build: clang with
# libFuzzer and the sanitizer runtimes, and the symbolizer for readable reports.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" clang-14 libclang-rt-14-dev llvm-14
