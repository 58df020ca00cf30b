#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if missing, and
# any further packages named as arguments: one package list update and one
# installation for all of them, and generates the locale with a decimal comma
# the tests need. An installation that an earlier run left interrupted is
# finished first (dpkg --configure -a).
#   WYST_APT_UPDATE=1     update the package lists even when nothing is missing
#   WYST_APT_UPDATE=0     update them only when something is missing (default)
#   WYST_APT_UPDATE=no    never update them (the caller just did)
#   WYST_APT_UPDATE=only  update them and do nothing else
#   WYST_APT_GATE=FILE    download what is missing now, and install it only
#                         once FILE exists (.ci/run: not while it compiles);
#                         WYST_APT_GATE_MINUTES bounds that wait (default 60)
#   WYST_APT_NONE=1       install nothing: fail, naming what is missing
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=scripts/apt.sh
source "$(dirname "$0")/apt.sh"
wyst_default_signals "$@"
trap wyst_apt_cleanup EXIT
wyst_stoppable

packages=(build-essential cmake libsqlite3-dev nlohmann-json3-dev libhowardhinnant-date-dev libmbedtls-dev
          googletest libgtest-dev libbenchmark-dev binutils pkg-config ninja-build locales "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
update=${WYST_APT_UPDATE:-0}
gate=${WYST_APT_GATE:-}
if [ "$update" = only ]; then
  wyst_doing="updating the package lists"
  wyst_apt_update
  exit 0
fi
if ((${#missing[@]})) && [ "${WYST_APT_NONE:-0}" = 1 ]; then
  echo "error: missing ${missing[*]}, and this run installs nothing (WYST_APT_NONE=1)" >&2
  exit 1
fi
# Also when nothing is missing: apt refuses even to download while dpkg's
# journal is unfinished, and a caller may download next (.ci/run). Not in a
# gated run, which may run under a compile, nor where nothing is installed.
if [ -z "$gate" ] && [ "${WYST_APT_NONE:-0}" != 1 ]; then wyst_dpkg_finish; fi
if { ((${#missing[@]})) && [ "$update" != no ]; } || [ "$update" = 1 ]; then
  wyst_doing="updating the package lists"
  wyst_apt_update
fi
if ((${#missing[@]})); then
  if [ -n "$gate" ]; then
    echo "downloading: ${missing[*]}"
    wyst_doing="downloading ${missing[*]}"
    wyst_run wyst_apt_get install -y -qq --no-install-recommends --download-only "${missing[@]}"
    minutes=${WYST_APT_GATE_MINUTES:-60}
    echo "downloaded; installing once $gate exists (waiting at most $minutes min)"
    wyst_doing="waiting for $gate, to install ${missing[*]}"
    deadline=$((SECONDS + minutes * 60))
    until [ -e "$gate" ]; do
      if ((SECONDS >= deadline)); then
        echo "error: waited $minutes min for $gate, in vain: nothing installed" >&2
        exit 1
      fi
      sleep 1
    done
    wyst_dpkg_finish
  fi
  echo "installing: ${missing[*]}"
  wyst_doing="installing ${missing[*]} (a stop leaves dpkg's work to the next run, which finishes it)"
  wyst_run wyst_apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The locale test needs a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "generating the locale de_DE.UTF-8"
  $wyst_sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
