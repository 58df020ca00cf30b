#!/usr/bin/env -S --default-signal=INT,TERM bash
# The README's test command as a new user of a Debian release runs it: makes a
# fresh minimal root of the release (mmdebstrap, minbase) from the mirror this
# machine's apt uses, copies the checkout into it (/root/wyst, without build
# folders) and runs `scripts/test.sh build [cmake arguments]` there as root,
# which installs the packages it needs itself. With --windows it runs the
# Windows recipe instead, `scripts/test-windows.sh build-windows [cmake
# arguments]`: the release's mingw-w64, binutils and Wine. Run as root.
# Usage: scripts/test-debian-root.sh [--windows] RELEASE [cmake arguments...]
#   RELEASE            a Debian code name: bookworm, trixie, ...
#   TMPDIR, WYST_JOBS, WYST_FORCE_QEMU, WYST_WINDOWS_DLL_ONLY
#                      passed into the root where set (TMPDIR's folder is
#                      made there: the root has none of the caller's)
#   WYST_DEBIAN_MIRROR the archive to take instead of this machine's
#   WYST_KEEP_ROOT=1   keep the root (and say where) instead of removing it
# The root lives under /var/tmp (WYST_ROOT_PARENT chooses another folder) and
# is removed at the end; the build's logs are copied out to
# build-debian-RELEASE/logs/ (with --windows, build-debian-RELEASE-windows/).
# The mounts the tests need (/proc, /sys, /dev, binfmt_misc) exist only in a
# mount namespace of the run's own, gone however it ends. Its steps stay in
# the caller's process group, which a stop or a CI runner's timeout (even
# SIGKILL) reaches; a stop also ends what inside the root left it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd -P)
source "$repo/scripts/common.sh"
source "$repo/scripts/apt.sh"

command=(scripts/test.sh build)
build=build
suffix=""
if [[ "${1:-}" == --windows ]]; then
  command=(scripts/test-windows.sh build-windows)
  build="build-windows"
  suffix=-windows
  shift
fi
if (($# < 1)) || [[ ! "$1" =~ ^[a-z]+$ ]]; then
  echo "usage: $0 [--windows] RELEASE [cmake arguments...]   (RELEASE: a Debian code name such as trixie)" >&2
  exit 2
fi
release=$1
shift
if [[ "$(id -u)" != 0 ]]; then
  echo "error: $0 makes and enters a root with chroot: run it as root" >&2
  exit 1
fi

started=$SECONDS
root=""
# After the step has ended (wyst_stoppable). What inside the root left its
# process group outlives it (a daemon a step started): killed, as the root
# goes, found by the kernel's link to each process's root (only this run
# starts any there), with no process per process.
cleanup() {
  local dir
  for dir in /proc/[0-9]*; do
    if [[ -n "$root" && "$dir/root" -ef "$root" ]]; then kill -KILL "${dir#/proc/}" 2>/dev/null || true; fi
  done
  if [[ -z "$wyst_stopped" ]] && ((wyst_status != 0)); then echo "failed in: ${wyst_doing:-the start}" >&2; fi
  if [[ -n "$root" && -d "$root" ]]; then
    if [[ -d "$root/root/wyst/$build/logs" ]]; then
      rm -rf "$logs_out"
      mkdir -p "$logs_out"
      cp -r "$root/root/wyst/$build/logs/." "$logs_out/"
      cp "$root/root/wyst/$build/Testing/Temporary/LastTest.log" "$logs_out/" 2>/dev/null || true
      echo "the build's logs: $logs_out" >&2
    fi
    if [[ "${WYST_KEEP_ROOT:-0}" == 1 ]]; then
      echo "the root is kept: $root" >&2
    elif grep -q " $root/" /proc/self/mountinfo; then
      echo "warning: something is mounted under $root; it is left as it is" >&2
    else
      rm -rf --one-file-system "$root"
    fi
  fi
  echo "$release: $((SECONDS - started)) s in all" >&2
}
wyst_stoppable cleanup
logs_out="$repo/build-debian-$release$suffix/logs"
rm -rf "$logs_out"
say() {
  wyst_step "$release: $1"
}

# The mirror: the archive of this machine's own release (its code name as a
# suite), else the first entry for a path ending in /debian; the security
# archive likewise, if the machine has one.
say "finding the mirror in this machine's apt sources"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
# "URI SUITE" for each deb entry of this machine's sources, as apt reads them.
entries=$(wyst_apt_sources | awk '$1 == "deb" { print $3, $2 }')
mirror=${WYST_DEBIAN_MIRROR:-}
if [[ -z "$mirror" ]]; then
  mirror=$(awk -v c="$codename" '$2 == c { print $1; exit }' <<<"$entries")
fi
if [[ -z "$mirror" ]]; then
  mirror=$(awk '$1 ~ /\/debian\/?$/ { print $1; exit }' <<<"$entries")
fi
if [[ -z "$mirror" ]]; then
  echo "error: no Debian archive among this machine's apt sources; name one in WYST_DEBIAN_MIRROR" >&2
  exit 1
fi
security=$(awk -v c="$codename-security" '$2 == c { print $1; exit }' <<<"$entries")
sources=("deb ${mirror%/} $release main")
if [[ -n "$codename" ]] && awk -v c="$codename-updates" '$2 == c { f = 1 } END { exit !f }' <<<"$entries"; then
  sources+=("deb ${mirror%/} $release-updates main")
fi
if [[ -n "$security" ]]; then sources+=("deb ${security%/} $release-security main"); fi
printf '  %s\n' "${sources[@]}" >&2
# Without ca-certificates the root's apt cannot reach an https mirror.
include=()
if [[ "${sources[*]}" == *https://* ]]; then include=(--include=ca-certificates); fi

if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap"
  wyst_run "$repo/scripts/install-deps.sh" --only mmdebstrap
fi

parent=${WYST_ROOT_PARENT:-/var/tmp}
root=$(mktemp -d "$parent/wyst-debian-$release.XXXXXX")
say "making a minimal root in $root (mmdebstrap --variant=minbase)"
root_started=$SECONDS
# mmdebstrap mounts in the root while it works: in a namespace, a killed run
# leaves no mount behind either.
wyst_run unshare --mount --propagation private mmdebstrap --quiet --variant=minbase --mode=root "${include[@]}" "$release" "$root" "${sources[@]}"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "  made in $((SECONDS - root_started)) s" >&2

say "copying the checkout to /root/wyst"
mkdir -p "$root/root/wyst"
tar -C "$repo" --exclude='./build*' --exclude=./.git --exclude=./.cross-cache -cf - . | tar -C "$root/root/wyst" -xf -

# Inside a mount namespace of its own: the mounts end with it.
say "${command[*]} $* (in the root, as root)"
test_started=$SECONDS
pass=(TERM="${TERM:-dumb}" HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for name in CI http_proxy https_proxy no_proxy WYST_JOBS WYST_FORCE_QEMU WYST_WINDOWS_DLL_ONLY; do
  if [[ -n "${!name:-}" ]]; then pass+=("$name=${!name}"); fi
done
# The run in the root is a step of this one, which says a stop.
pass+=(WYST_STEP=1)
# The caller's TMPDIR (say libpam-tmpdir's /tmp/user/<uid>) is made in the root.
# shellcheck disable=SC2174 # its own folder private, those above as usual
if [[ -n "${TMPDIR:-}" ]]; then mkdir -p -m 700 "$root/$TMPDIR" && pass+=("TMPDIR=$TMPDIR"); fi
# binfmt_misc as on the host (the kernel has one): test-windows.sh and
# install-cross-deps.sh must see other runs' qemu-i386 entries.
# shellcheck disable=SC2016
wyst_run unshare --mount --propagation private bash -c '
  set -e
  root=$1
  shift
  mount -t proc proc "$root/proc"
  if grep -qw binfmt_misc /proc/filesystems; then
    mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc"
  fi
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  exec chroot "$root" /usr/bin/env -i "$@"' _ "$root" "${pass[@]}" \
  /bin/bash -c 'cd /root/wyst && exec "$@"' _ "${command[@]}" "$@"
echo "$release: the tests passed; ${command[0]#scripts/} took $((SECONDS - test_started)) s" >&2
