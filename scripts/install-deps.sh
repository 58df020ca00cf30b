#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing, and
# any further packages named as arguments: one package list update and one
# installation for all of them (WYST_APT_UPDATE=1 updates the list even when
# nothing is missing; WYST_APT_UPDATE=only updates it and does nothing else),
# and generates the locale with a decimal comma the tests need.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
wyst_default_signals "$@"
errors=""
trap 'if [ -n "$errors" ]; then rm -f -- "$errors"; fi' EXIT
wyst_stoppable

packages=(build-essential cmake libsqlite3-dev nlohmann-json3-dev libhowardhinnant-date-dev libmbedtls-dev
          googletest libgtest-dev libbenchmark-dev binutils pkg-config ninja-build locales "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
# Waits for another installation instead of failing; no fsync per unpacked file.
# Messages in English: the update below reads them.
apt_get() {
  $SUDO env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=900 \
    -o Dpkg::Options::=--force-unsafe-io "$@"
}
# The lock timeout covers dpkg's lock only: an update fails at once while
# another process holds the package lists' lock. It is tried again every 5 s
# for as long as an installation would wait.
apt_update() {
  local waited=0 status
  errors=$(mktemp)
  while true; do
    status=0
    wyst_run apt_get update -qq 2>"$errors" || status=$?
    if ((status == 0)) || ! grep -q 'Could not get lock' "$errors" || ((waited >= 900)); then
      cat "$errors" >&2
      rm -f "$errors"
      errors=""
      if ((status != 0 && waited >= 900)); then
        echo "error: the package lists stayed locked for $waited s" >&2
      fi
      return "$status"
    fi
    if ((waited % 60 == 0)); then
      echo "waiting for another package list update ($(grep -o 'Could not get lock.*' "$errors" | head -1))"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}
if [ "${WYST_APT_UPDATE:-0}" = only ]; then
  wyst_doing="updating the package lists"
  apt_update
  exit 0
fi
if ((${#missing[@]})) || [ "${WYST_APT_UPDATE:-0}" = 1 ]; then
  wyst_doing="updating the package lists"
  apt_update
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  wyst_doing="installing ${missing[*]} (if dpkg was at work, dpkg --configure -a finishes its work)"
  wyst_run apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The locale test needs a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
