# Sourced by the package scripts (after common.sh): apt and dpkg as they use
# them, and the one reader of the machine's apt sources.
# shellcheck shell=bash

wyst_sudo=""
if [ "$(id -u)" != 0 ]; then wyst_sudo=sudo; fi
# The file that holds apt's error output while it runs; the caller's EXIT trap
# removes it (wyst_apt_cleanup).
wyst_apt_errors=""
# The first error line of the last wyst_apt_update that failed.
wyst_apt_error=""
# The note of a stop while dpkg works (wyst_stop_note).
wyst_dpkg_note="dpkg's work may be left half done: the next run of the scripts finishes it (dpkg --configure -a)"

wyst_apt_cleanup() {
  if [ -n "$wyst_apt_errors" ]; then rm -f -- "$wyst_apt_errors"; fi
  wyst_apt_errors=""
}

# wyst_apt_get <arguments...>: apt-get that waits for another installation
# instead of failing, unpacks without an fsync per file, asks nothing, and
# speaks English (its messages are read below).
wyst_apt_get() {
  $wyst_sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=900 \
    -o Dpkg::Options::=--force-unsafe-io "$@"
}

# wyst_apt_step <command...>: a step (wyst_run) with its error output in
# wyst_apt_errors, redirected within it: a stop's line keeps the script's.
wyst_apt_step() { wyst_run wyst_apt_errors_of "$@"; }
wyst_apt_errors_of() { "$@" 2>"$wyst_apt_errors"; }

# wyst_apt_update: the package lists, as a step (wyst_run). The lock timeout
# covers dpkg's lock only: while another process holds the lists' lock, an
# update fails at once and is tried every 5 s, as long as an installation
# would wait. On failure wyst_apt_error holds apt's first error line. A list
# apt could not fetch (a mirror out of reach) is only its warning:
# WYST_APT_FETCH_FAILED holds those lines for the scripts that install next.
wyst_apt_update() {
  local waited=0 status
  wyst_apt_error=""
  wyst_apt_errors=$(mktemp)
  while true; do
    status=0
    wyst_apt_step wyst_apt_get update -qq || status=$?
    if ((status == 0)) || ! grep -q 'Could not get lock' "$wyst_apt_errors" || ((waited >= 900)); then
      cat "$wyst_apt_errors" >&2
      WYST_APT_FETCH_FAILED=$(grep '^[WE]: Failed to fetch' "$wyst_apt_errors" || true)
      export WYST_APT_FETCH_FAILED
      if ((status != 0)); then
        wyst_apt_error=$(grep -m1 '^E: ' "$wyst_apt_errors" || true)
        wyst_apt_error=${wyst_apt_error:-apt-get update failed with status $status}
        if ((waited >= 900)); then
          echo "error: the package lists stayed locked for $waited s" >&2
        fi
      fi
      wyst_apt_cleanup
      return "$status"
    fi
    if ((waited % 60 == 0)); then
      echo "waiting for another package list update ($(grep -o 'Could not get lock.*' "$wyst_apt_errors" | head -1))"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

# wyst_dpkg_finish: an installation stopped while dpkg worked (its journal in
# updates/, or packages half configured) fails every later apt run ("dpkg
# was interrupted"): it is finished first, unless a dpkg at work holds the
# lock (apt waits for it).
wyst_dpkg_finish() {
  # dpkg's own variable, which the scripts' checks set to a folder of theirs.
  local admin=${DPKG_ADMINDIR:-/var/lib/dpkg} status=0
  if ! compgen -G "$admin/updates/[0-9]*" >/dev/null && [ -z "$(dpkg --audit 2>/dev/null)" ]; then
    return 0
  fi
  wyst_doing="finishing the installation that dpkg left interrupted (dpkg --configure -a)"
  echo "$wyst_doing"
  wyst_apt_errors=$(mktemp)
  wyst_stop_note=$wyst_dpkg_note
  wyst_apt_step $wyst_sudo env DEBIAN_FRONTEND=noninteractive LC_ALL=C dpkg --force-unsafe-io --configure -a ||
    status=$?
  # shellcheck disable=SC2034
  wyst_stop_note="" wyst_doing=""
  if ((status != 0)) && grep -q 'lock' "$wyst_apt_errors"; then
    echo "dpkg is at work in another process ($(grep -m1 -o 'lock.*' "$wyst_apt_errors")): apt waits for it"
    status=0
  else
    cat "$wyst_apt_errors" >&2
  fi
  wyst_apt_cleanup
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
