#!/usr/bin/env bash
# The README's test command as a new user of a Debian release runs it: makes a
# fresh minimal root of the release (mmdebstrap, minbase) from the mirror this
# machine's apt uses, copies the checkout into it (/root/wyst, without build
# folders) and runs `scripts/test.sh build [cmake arguments]` there as root,
# which installs the packages it needs itself. Run as root.
# Usage: scripts/test-debian-root.sh RELEASE [cmake arguments...]
#   RELEASE            a Debian code name: bookworm, trixie, ...
#   WYST_DEBIAN_MIRROR the archive to take instead of this machine's
#   WYST_KEEP_ROOT=1   keep the root (and say where) instead of removing it
# The root lives under /var/tmp (WYST_ROOT_PARENT chooses another folder) and
# is removed at the end; the build's logs are copied out to
# build-debian-RELEASE/logs/. The mounts the tests need (/proc, /sys, /dev)
# exist only in a mount namespace of the run's own, so they are gone when it
# ends, however it ends; a stop also ends every process inside the root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/common.sh"
wyst_default_signals "$@"

if (($# < 1)) || [[ ! "$1" =~ ^[a-z]+$ ]]; then
  echo "usage: $0 RELEASE [cmake arguments...]   (RELEASE: a Debian code name such as trixie)" >&2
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
child=""
# run <command...>: a step in a process group of its own, waited for so that
# a signal is acted on at once; the stop then ends the whole group.
run() {
  set -m
  "$@" </dev/null &
  child=$!
  set +m
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}
# Processes whose root is the new root: only this run starts any there.
inside_root() {
  local link pid
  for link in /proc/[0-9]*/root; do
    if [[ "$(readlink "$link" 2>/dev/null)" == "$root" ]]; then
      pid=${link#/proc/}
      echo "${pid%/root}"
    fi
  done
}
cleanup() {
  local status=$? pids waited=0
  trap '' INT TERM
  # The step's group, and whatever left it inside the root: 10 s to end on
  # SIGTERM, then SIGKILL.
  if [[ -n "$child" ]]; then kill -TERM -- "-$child" 2>/dev/null || true; fi
  while true; do
    pids=""
    if [[ -n "$root" ]]; then pids=$(inside_root); fi
    if [[ -n "$child" ]] && kill -0 "$child" 2>/dev/null; then pids+=" $child"; fi
    if [[ -z "${pids// /}" ]]; then break; fi
    if ((waited >= 10)); then
      if [[ -n "$child" ]]; then kill -KILL -- "-$child" 2>/dev/null || true; fi
      # shellcheck disable=SC2086
      kill -KILL $pids 2>/dev/null || true
    elif ((waited > 0)); then
      # shellcheck disable=SC2086
      kill -TERM $pids 2>/dev/null || true
    fi
    sleep 1
    waited=$((waited + 1))
  done
  if [[ -n "$child" ]]; then wait "$child" 2>/dev/null || true; fi
  if ((status == 130 || status == 143)); then
    echo "stopped in: ${step:-the start}" >&2
  elif ((status != 0)); then
    echo "failed in: ${step:-the start}" >&2
  fi
  if [[ -n "$root" && -d "$root" ]]; then
    if [[ -d "$root/root/wyst/build/logs" ]]; then
      rm -rf "$logs_out"
      mkdir -p "$logs_out"
      cp -r "$root/root/wyst/build/logs/." "$logs_out/"
      cp "$root/root/wyst/build/Testing/Temporary/LastTest.log" "$logs_out/" 2>/dev/null || true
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
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
logs_out="$repo/build-debian-$release/logs"
rm -rf "$logs_out"
step=""
say() {
  step=$1
  wyst_step "$release: $1"
}

# "URI SUITE" for each suite of each deb entry apt reads, in apt's order:
# sources.list, then the parts folder's *.list and *.sources (one-line and
# deb822 format) whose names apt accepts; comments and disabled entries left
# out.
host_entries() {
  local list parts file
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  local files=()
  if [[ -f "$list" ]]; then files+=("$list"); fi
  for file in "$parts"/*; do
    if [[ -f "$file" && "${file##*/}" =~ ^[A-Za-z0-9_.-]+\.(list|sources)$ ]]; then files+=("$file"); fi
  done
  for file in "${files[@]}"; do
    if [[ "$file" == *.sources ]]; then
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
            n = split(uris, u, " "); m = split(suites, s, " ")
            for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
          }
          types = uris = suites = field = ""; enabled = "yes"
        }
        BEGIN { enabled = "yes" }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { value = $0; sub(/^[ \t]+/, "", value); append(field, value); next }
        {
          field = tolower($0); sub(/:.*/, "", field)
          value = $0; sub(/^[^:]*:[ \t]*/, "", value)
          append(field, value)
        }
        function append(f, v) {
          if (f == "types") types = types " " v
          else if (f == "uris") uris = uris " " v
          else if (f == "suites") suites = suites " " v
          else if (f == "enabled") enabled = v
        }
        END { flush() }
      ' "$file"
    else
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" && NF >= 3 { print $2, $3 }'
    fi
  done
}

# The mirror: the archive of this machine's own release (its code name as a
# suite), else the first entry for a path ending in /debian; the security
# archive likewise, if the machine has one.
say "finding the mirror in this machine's apt sources"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
entries=$(host_entries)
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

# Another installation (CI installs packages in the background) is waited
# for; package lists that do not know it yet are updated once.
if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap"
  install=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq
           --no-install-recommends mmdebstrap)
  if ! run "${install[@]}"; then
    run apt-get -o DPkg::Lock::Timeout=900 update -qq
    run "${install[@]}"
  fi
fi

parent=${WYST_ROOT_PARENT:-/var/tmp}
root=$(mktemp -d "$parent/wyst-debian-$release.XXXXXX")
say "making a minimal root in $root (mmdebstrap --variant=minbase)"
root_started=$SECONDS
# mmdebstrap mounts in the root while it works: in a namespace, a killed run
# leaves no mount behind either.
run unshare --mount --propagation private mmdebstrap --quiet --variant=minbase --mode=root "${include[@]}" "$release" "$root" "${sources[@]}"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "  made in $((SECONDS - root_started)) s" >&2

say "copying the checkout to /root/wyst"
mkdir -p "$root/root/wyst"
tar -C "$repo" --exclude='./build*' --exclude=./.git --exclude=./.cross-cache -cf - . | tar -C "$root/root/wyst" -xf -

# Inside a mount namespace of its own: the mounts end with it.
say "scripts/test.sh build $* (in the root, as root)"
test_started=$SECONDS
pass=(TERM="${TERM:-dumb}" HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for name in CI http_proxy https_proxy no_proxy; do
  if [[ -n "${!name:-}" ]]; then pass+=("$name=${!name}"); fi
done
# shellcheck disable=SC2016
run unshare --mount --propagation private bash -c '
  set -e
  root=$1
  shift
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  exec chroot "$root" /usr/bin/env -i "$@"' _ "$root" "${pass[@]}" \
  /bin/bash -c 'cd /root/wyst && exec scripts/test.sh build "$@"' _ "$@"
echo "$release: the tests passed; test.sh took $((SECONDS - test_started)) s" >&2
