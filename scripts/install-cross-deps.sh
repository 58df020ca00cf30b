#!/usr/bin/env bash
# Installs what the 32-bit Windows cross-build and its Wine test run need, if
# missing: the posix-thread mingw-w64 compilers, Wine with its 32-bit loader,
# qemu-user (for kernels that cannot run 32-bit programs; 8.1 or later, from
# the release's backports where the release has an older one), tclsh for the SQLite
# amalgamation, LLVM's dlltool (WYST_DLL.lib) and lld-link (which links a test
# host against it), and source entries so that apt-get source can fetch SQLite and
# mbed TLS; with the build's own packages (install-deps.sh) and any further
# packages named as arguments, in one installation.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
need_update=0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture (for wine32)"
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

# Source entries: a copy of each Debian archive stanza with Types: deb-src.
src_list=/etc/apt/sources.list.d/wyst-deb-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "adding source entries for the Debian archive ($src_list)"
  stanzas=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /(^|\n)Types: deb(\n|$)/ && /debian-archive-keyring/ { sub(/Types: deb/, "Types: deb-src"); print }' \
             /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$stanzas" ] && [ -f /etc/apt/sources.list ]; then
    stanzas=$(sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list)
    src_list=/etc/apt/sources.list.d/wyst-deb-src.list
  fi
  if [ -z "$stanzas" ]; then
    echo "error: found no Debian archive entry in the apt sources to copy as deb-src" >&2
    exit 1
  fi
  printf '%s\n' "$stanzas" | $SUDO tee "$src_list" >/dev/null
  need_update=1
fi

# qemu-user 8.1 or later. qemu 7.2 looks for free guest memory page by page
# over the whole guest space, and Wine asks for memory so often while it
# starts that each start took three CPU-minutes; with 10.0, 4 seconds (later
# versions keep the guest's pages in an interval tree). Debian 12 has 7.2, its
# backports 10.0; the backports entry has apt's low default priority, so
# nothing else is taken from it unless asked for.
qemu=qemu-user
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt 1:8.1; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ "$codename" = bookworm ]; then
    qemu=qemu-user/bookworm-backports
    if ! grep -rqsE '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      backports_list=/etc/apt/sources.list.d/wyst-backports.sources
      echo "adding the Debian 12 backports entry ($backports_list), for qemu-user"
      uri=$(awk 'BEGIN { RS = "" } /(^|\n)Types: deb(\n|$)/ && /(^|\n)Suites:.* bookworm( |\n|$)/ {
                   if (match($0, /URIs: [^ \n]+/)) { print substr($0, RSTART + 6, RLENGTH - 6); exit } }' \
              /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
      printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "${uri:-http://deb.debian.org/debian}" | $SUDO tee "$backports_list" >/dev/null
      need_update=1
    fi
  fi
fi

WYST_APT_UPDATE=$need_update scripts/install-deps.sh \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools \
  wine wine64 wine32:i386 "$qemu" tcl dpkg-dev llvm-14 lld-14 "$@"
