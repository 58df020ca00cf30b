#!/usr/bin/env -S --default-signal=INT,TERM bash
# Prints the clang, LLVM and lld version that the scripts install and the
# builds use on this machine: the Debian release's own (its default clang),
# chosen here only. The package scripts, .ci/run, the fuzz scripts and the
# CMake files that look for a versioned tool ask this script.
#   WYST_LLVM_VERSION  a version to take instead (e.g. 16)
set -euo pipefail
if [[ -n "${WYST_LLVM_VERSION:-}" ]]; then
  echo "$WYST_LLVM_VERSION"
  exit 0
fi
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$codename" in
  bookworm) echo 14 ;;
  trixie) echo 19 ;;
  *)
    # Another release: the version its clang package depends on (the lists
    # must be there: apt-get update first).
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    if [[ -z "$version" ]]; then
      echo "error: no clang version known for the release '${codename:-?}', and apt names no clang-N for its clang" \
        "package; set WYST_LLVM_VERSION" >&2
      exit 1
    fi
    echo "$version"
    ;;
esac
