#!/usr/bin/env -S --default-signal=INT,TERM bash
# Installs the Debian packages the build and the tests need, if missing, and
# any further packages named as arguments: one package list update and one
# installation for all of them, and generates the locale with a decimal comma
# the tests need. An installation that an earlier run left interrupted is
# finished first (dpkg --configure -a).
# Usage: scripts/install-deps.sh [--only] [PACKAGE...]
#   --only                the packages named, without the build's
#   WYST_APT_UPDATE=no    do not update the package lists (the caller just did)
#   WYST_APT_NONE=1       install nothing: fail, naming what is missing
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=scripts/apt.sh
source "$(dirname "$0")/apt.sh"
# A stop that leaves dpkg's work half done says so (the note, before the stop
# line).
finish() {
  wyst_apt_cleanup
  if [ -n "$wyst_stopped" ] && [ "${WYST_APT_NONE:-0}" != 1 ] && wyst_dpkg_unfinished; then
    echo "dpkg's work is left half done: the next run of the scripts finishes it (dpkg --configure -a)" >&2
  fi
}
wyst_stoppable finish
wyst_apt_start

packages=(build-essential cmake libsqlite3-dev nlohmann-json3-dev libhowardhinnant-date-dev libmbedtls-dev
          googletest libgtest-dev libbenchmark-dev binutils pkg-config ninja-build locales)
only=0
if [ "${1:-}" = --only ]; then
  only=1
  packages=()
  shift
fi
packages+=("$@")
# Also when nothing is missing: apt refuses to work while dpkg's journal is
# unfinished. Not where nothing is installed (it may run under a compile).
if [ "${WYST_APT_NONE:-0}" != 1 ]; then wyst_dpkg_finish; fi
# One dpkg-query for them all (a process per package took seconds on a busy
# machine). A name may carry an architecture (wine32:i386).
declare -A installed=()
native=$(dpkg --print-architecture)
while read -r name arch _ _ status; do
  if [ "$status" = installed ]; then
    installed[$name:$arch]=1
    if [ "$arch" = "$native" ] || [ "$arch" = all ]; then installed[$name]=1; fi
  fi
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]%%/*}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
if ((${#missing[@]})); then
  if [ "${WYST_APT_NONE:-0}" = 1 ]; then
    echo "error: missing ${missing[*]}, and this run installs nothing (WYST_APT_NONE=1)" >&2
    exit 1
  fi
  if [ "${WYST_APT_UPDATE:-}" != no ]; then
    wyst_doing="updating the package lists"
    wyst_apt_update
  fi
  echo "installing: ${missing[*]}"
  wyst_doing="installing ${missing[*]}"
  status=0
  wyst_run "${wyst_apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if ((status != 0)); then
    if [ -n "${WYST_APT_FETCH_FAILED:-}" ]; then
      echo "error: the package lists could not be fetched from the mirror (apt-get update: ${WYST_APT_FETCH_FAILED%%$'\n'*})" >&2
    fi
    exit "$status"
  fi
fi
# The locale test needs a locale with a decimal comma. (Looked for in a
# command substitution, where a stop's SIGTERM draws no "Terminated" line.)
if ((!only)) && [ "$(locale -a 2>/dev/null | grep -cix 'de_DE\.utf-\?8')" = 0 ]; then
  echo "generating the locale de_DE.UTF-8"
  $wyst_sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
