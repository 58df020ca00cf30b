#!/usr/bin/env -S --default-signal=INT,TERM bash
# Installs what the 32-bit Windows cross-build and its Wine test run need, if
# missing: the posix-thread mingw-w64 compilers, Wine with its 32-bit loader,
# qemu-user where 32-bit programs will run through it (see below), tclsh for
# the SQLite amalgamation, LLVM's dlltool (WYST_DLL.lib), clang and lld-link
# (which build a test host against it as Visual C++ does), and source entries
# so that apt-get source can fetch SQLite and mbed TLS; with the build's own
# packages (install-deps.sh) and any further packages named as arguments, in
# one installation.
# What it changes in apt: the i386 architecture, a deb-src entry for the
# Debian archive (wyst-deb-src.sources or .list) where there is none, and,
# where qemu will be used and the release's is older than 8.1, the release's
# backports entry (wyst-backports.sources) where there is none. A run that
# fails or is stopped takes back what it added, and says so (the i386
# architecture only while no i386 package is installed).
# The settings of install-deps.sh (WYST_APT_NONE) apply.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
source "$repo/scripts/apt.sh"
added_arch=0
added_files=()
finish() {
  local file
  wyst_apt_cleanup
  if ((wyst_status != 0)); then
    for file in "${added_files[@]}"; do
      echo "taking back the entry it added: $file" >&2
      $wyst_sudo rm -f -- "$file"
    done
    if ((added_arch)); then
      if dpkg-query -W -f='${Architecture} ${Status}\n' 2>/dev/null | grep -q '^i386 .* installed$'; then
        echo "keeping the i386 architecture it added: i386 packages are installed" >&2
      elif $wyst_sudo dpkg --remove-architecture i386; then
        echo "took back the i386 architecture it added" >&2
      else
        echo "warning: dpkg kept the i386 architecture it added" >&2
      fi
    fi
  fi
}
wyst_stoppable finish
wyst_apt_start

llvm=$("$repo/scripts/llvm-version.sh")
need_update=0
updated=0
# The package lists (waiting for another apt run); on failure,
# wyst_apt_error holds apt's own reason. The update's status is tested here:
# set -e does not hold in a function called with ||.
update() {
  wyst_doing="updating the package lists"
  if ! wyst_apt_update; then return 1; fi
  need_update=0
  updated=1
}
update_or_fail() {
  if ! update; then
    echo "error: the package lists could not be updated: $wyst_apt_error" >&2
    exit 1
  fi
}
# The sources as apt reads them, read once (apt builds its package cache for
# it: seconds where none is kept).
sources=$(wyst_apt_sources)
eval "$(apt-config shell sources_parts Dir::Etc::sourceparts/d)"
sources_parts=${sources_parts:-/etc/apt/sources.list.d/}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture (for wine32)"
  added_arch=1
  $wyst_sudo dpkg --add-architecture i386
  need_update=1
fi

# Source entries: a copy of each Debian archive entry with the type deb-src,
# from the files apt reads.
if ! grep -q '^deb-src ' <<<"$sources"; then
  mapfile -t files < <(awk '$1 == "deb" { sub(/:[0-9]+$/, "", $4); print $4 }' <<<"$sources" | sort -u)
  stanzas=""
  src_list="${sources_parts}wyst-deb-src.sources"
  for file in "${files[@]}"; do
    if [[ "$file" == *.sources ]]; then
      stanzas+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
                      /(^|\n)Types: deb(\n|$)/ && /debian-archive-keyring/ && !/(^|\n)Enabled: *[Nn][Oo]/ {
                        sub(/Types: deb/, "Types: deb-src"); print }' "$file")
    fi
  done
  if [ -z "$stanzas" ]; then
    src_list="${sources_parts}wyst-deb-src.list"
    for file in "${files[@]}"; do
      if [[ "$file" != *.sources ]]; then
        stanzas+=$(sed -n 's/^[[:space:]]*deb\([[:space:]].*debian.*\)$/deb-src\1/p' "$file")$'\n'
      fi
    done
  fi
  if [ -z "${stanzas//$'\n'/}" ]; then
    echo "error: found no Debian archive entry in the apt sources to copy as deb-src" >&2
    exit 1
  fi
  echo "adding source entries for the Debian archive ($src_list)"
  added_files+=("$src_list")
  printf '%s\n' "$stanzas" | $wyst_sudo tee "$src_list" >/dev/null
  need_update=1
fi

# Where 32-bit programs will run through qemu (wyst_qemu_needed: as
# test-windows.sh decides), qemu-user 8.1 or later where it can be had. qemu
# 7.2 looks for free guest memory page by page over the whole guest space,
# and Wine asks for memory so often while it starts that each start took
# three CPU-minutes; with 10.0, 4 seconds (later versions keep the guest's
# pages in an interval tree). Debian 12 has 7.2, its backports 10.0; the
# backports entry has apt's low default priority, so nothing else is taken
# from it unless asked for. Without it the release's qemu serves, with
# test-windows.sh's workarounds for an old one.
qemu=()
wyst_cross_cache
if wyst_qemu_needed; then
  qemu=(qemu-user)
  installed=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
  if [ -z "$installed" ] || dpkg --compare-versions "$installed" lt 1:8.1; then
    if ((need_update)) || ! apt-cache show qemu-user >/dev/null 2>&1; then update_or_fail; fi
    candidate=$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: //p')
    distribution=$(. /etc/os-release && echo "${ID:-}")
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ "$distribution" = debian ] && [ -n "$codename" ] &&
      { [ -z "$candidate" ] || [ "$candidate" = "(none)" ] || dpkg --compare-versions "$candidate" lt 1:8.1; }; then
      backports=$codename-backports
      added=""
      if ! grep -q "^deb $backports " <<<"$sources"; then
        backports_list="${sources_parts}wyst-backports.sources"
        # The machine's own mirror of the release.
        uri=$(awk -v release="$codename" '$1 == "deb" && $2 == release { print $3; exit }' <<<"$sources")
        echo "adding the $backports entry ($backports_list), for qemu-user 8.1 or later"
        {
          printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n' "${uri:-http://deb.debian.org/debian/}" "$backports"
          if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
            printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
          fi
        } | $wyst_sudo tee "$backports_list" >/dev/null
        added=$backports_list
        added_files+=("$added")
        need_update=1
      fi
      why=""
      if ((need_update)) && ! update; then
        why="the package lists could not be updated with it: $wyst_apt_error"
      fi
      if [ -z "$why" ]; then
        version=$(apt-cache madison qemu-user | awk -F' *[|] *' -v suite="$backports" '$3 ~ "(^| )" suite "/" { print $2; exit }')
        if [ -z "$version" ]; then
          # apt may only have warned that it could not fetch the suite.
          why=$(grep -m1 -F "/$backports/" <<<"${WYST_APT_FETCH_FAILED:-}" || true)
          why=${why:+apt-get update could not fetch it: $why}
          why=${why:-it has no qemu-user}
        elif dpkg --compare-versions "$version" lt 1:8.1; then
          why="its qemu-user is $version"
        fi
      fi
      if [ -z "$why" ]; then
        qemu=("qemu-user/$backports")
      else
        echo "warning: no qemu-user 8.1 or later from $backports ($why): the release's qemu-user ${candidate:-} serves," \
          "and each start of a 32-bit program under it takes minutes (test-windows.sh sets its workarounds)" >&2
        if [ -n "$added" ]; then
          echo "removing the entry $added again"
          $wyst_sudo rm -f -- "$added"
          unset 'added_files[-1]'
          update_or_fail
        fi
      fi
    fi
  fi
fi

# One update for the entries added above, then one installation.
if ((need_update)); then update_or_fail; fi
wyst_doing="installing the packages (scripts/install-deps.sh)"
if ((updated)); then export WYST_APT_UPDATE=no; fi
wyst_run "$repo/scripts/install-deps.sh" \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools \
  wine wine64 wine32:i386 "${qemu[@]}" tcl dpkg-dev "llvm-$llvm" "lld-$llvm" "clang-$llvm" "$@"
