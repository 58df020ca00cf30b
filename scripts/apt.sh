# Sourced by the package scripts (after common.sh): apt and dpkg as they use
# them, and the one reader of the machine's apt sources.
# shellcheck shell=bash

wyst_sudo=""
if [ "$(id -u)" != 0 ]; then wyst_sudo=sudo; fi
# The first error line of the last wyst_apt_update that failed.
wyst_apt_error=""

# wyst_apt_start, at the start of a script that runs apt: a folder of the
# script's own for the error output of apt's steps and apt's and dpkg's
# temporary files (apt-dpkg-install-*, which a stop would leave in TMPDIR),
# removed by its clean-up (wyst_apt_cleanup); and the commands wyst_apt_get
# (apt-get that waits for another installation instead of failing, unpacks
# without an fsync per file, asks nothing and speaks English: its messages
# are read below) and wyst_dpkg. Its name is set before it is made, so that a
# stop leaves none.
wyst_apt_tmp=""
wyst_apt_start() {
  wyst_apt_tmp="${TMPDIR:-/tmp}/wyst-apt.$$.$RANDOM"
  wyst_run mkdir -m 700 -- "$wyst_apt_tmp"
  local run=(${wyst_sudo:+"$wyst_sudo"} env DEBIAN_FRONTEND=noninteractive LC_ALL=C TMPDIR="$wyst_apt_tmp")
  wyst_apt_get=("${run[@]}" apt-get -o DPkg::Lock::Timeout=900 -o Dpkg::Options::=--force-unsafe-io)
  wyst_dpkg=("${run[@]}" dpkg --force-unsafe-io)
}
# What apt left there is root's.
wyst_apt_cleanup() {
  rm -rf -- "$wyst_apt_tmp" 2>/dev/null || $wyst_sudo rm -rf -- "$wyst_apt_tmp"
}

# wyst_apt_update: the package lists, as a step. The lock timeout covers
# dpkg's lock only: while another process holds the lists' lock, an update
# fails at once and is tried every 5 s, as long as an installation would
# wait. On failure wyst_apt_error holds apt's first error line. A list apt
# could not fetch (a mirror out of reach) is only its warning:
# WYST_APT_FETCH_FAILED holds those lines for the scripts that install next.
wyst_apt_update() {
  local waited=0 status errors
  wyst_apt_error=""
  errors=$wyst_apt_tmp/errors
  while true; do
    status=0
    wyst_run "${wyst_apt_get[@]}" update -qq 2>"$errors" || status=$?
    if ((status == 0)) || ! grep -q 'Could not get lock' "$errors" || ((waited >= 900)); then
      cat "$errors" >&2
      WYST_APT_FETCH_FAILED=$(grep '^[WE]: Failed to fetch' "$errors" || true)
      export WYST_APT_FETCH_FAILED
      if ((status != 0)); then
        wyst_apt_error=$(grep -m1 '^E: ' "$errors" || true)
        wyst_apt_error=${wyst_apt_error:-apt-get update failed with status $status}
        if ((waited >= 900)); then
          echo "error: the package lists stayed locked for $waited s" >&2
        fi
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

# wyst_dpkg_unfinished: whether dpkg's work is left half done (its journal in
# updates/, or packages half configured), which fails every later apt run
# ("dpkg was interrupted").
wyst_dpkg_unfinished() {
  # dpkg's own variable, which the scripts' checks set to a folder of theirs.
  compgen -G "${DPKG_ADMINDIR:-/var/lib/dpkg}/updates/[0-9]*" >/dev/null || [ -n "$(dpkg --audit 2>/dev/null)" ]
}

# wyst_dpkg_finish: finishes such work, unless a dpkg at work holds the lock
# (apt waits for it).
wyst_dpkg_finish() {
  local status=0 errors
  if ! wyst_dpkg_unfinished; then return 0; fi
  wyst_doing="finishing the installation that dpkg left interrupted (dpkg --configure -a)"
  echo "$wyst_doing"
  errors=$wyst_apt_tmp/errors
  wyst_run "${wyst_dpkg[@]}" --configure -a 2>"$errors" || status=$?
  wyst_doing=""
  if ((status != 0)) && grep -q 'lock' "$errors"; then
    echo "dpkg is at work in another process ($(grep -m1 -o 'lock.*' "$errors")): apt waits for it"
    status=0
  else
    cat "$errors" >&2
  fi
  return "$status"
}

# wyst_apt_sources: the machine's package sources as apt reads them (no
# comments, no files it ignores, no stanzas with "Enabled: no"), in apt's
# order, a line each: type (deb, deb-src), suite, archive, file:line.
wyst_apt_sources() {
  # shellcheck disable=SC2016
  apt-get indextargets --no-release-info --format '$(TARGET_OF) $(RELEASE) $(REPO_URI) $(SOURCESENTRY)' |
    awk 'NF && !seen[$0]++'
}
