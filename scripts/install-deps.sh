#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing, and
# any further packages named as arguments: one package list update and one
# installation for all of them (WYST_APT_UPDATE=1 updates the list even when
# nothing is missing), and generates the locale with a decimal comma the tests
# need.
set -euo pipefail

packages=(build-essential cmake libsqlite3-dev nlohmann-json3-dev libhowardhinnant-date-dev libmbedtls-dev
          googletest libgtest-dev libbenchmark-dev binutils pkg-config ninja-build locales "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
# Waits for another installation instead of failing; no fsync per unpacked file.
apt_get() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 -o Dpkg::Options::=--force-unsafe-io "$@"
}
if ((${#missing[@]})) || [ "${WYST_APT_UPDATE:-0}" = 1 ]; then
  apt_get update -qq
fi
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The locale test needs a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
