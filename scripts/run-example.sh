#!/usr/bin/env -S --default-signal=INT,TERM bash
# Installs what is missing, builds the library and runs the example host's
# report on a device database.
# Usage: scripts/run-example.sh [OPTIONS] [DATABASE]   the report on DATABASE (default:
#                                                      the sample database, generated once)
#        scripts/run-example.sh [OPTIONS] COMMAND ...  any wyst-host commands (see --help)
# OPTIONS are the host's (--verbose, --lib PATH). Paths are read from the
# folder the script is called from, as the host runs there. Standard output
# holds the host's output alone; the steps before it say what they do on
# standard error, and keep their output in build/logs/ (its end shown when a
# step fails).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd -P)"
source "$repo/scripts/common.sh"
partial=""
# shellcheck disable=SC2016
wyst_stoppable 'if [ -n "$partial" ]; then rm -rf -- "$partial"; fi'
wyst_real_folder

wyst_step "checking the packages the build needs (scripts/install-deps.sh)"
wyst_run "$repo/scripts/install-deps.sh" >&2
# Ninja starts compiling a target while the libraries it links are still being
# built; a build folder keeps the generator it was made with.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
build="$repo/build"
shown=$(wyst_shown "$build")
logs="$build/logs"
wyst_run mkdir -p -- "$logs"
wyst_step "configuring the build in $shown/ (log: $shown/logs/configure.log)"
wyst_logged "$logs/configure.log" cmake -S "$repo" -B "$build"
jobs=$(nproc)
wyst_step "building the example host in $shown/ with $(wyst_jobs "$jobs") (log: $shown/logs/build.log)"
wyst_build "$logs/build.log" cmake --build "$build" -j"$jobs" --target wyst-host wyst-sample-db
host="$build/tools/wyst-host/wyst-host"

# The host's options come first, as it reads them.
options=()
while (($#)) && [[ "$1" == --* ]]; do
  if [ "$1" = --lib ]; then
    # Without its path the host says what is missing.
    if (($# < 2)); then exec "$host" "${options[@]}" "$@"; fi
    options+=("$1" "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done

# The sample is whole or missing: it is written into a folder of its own
# beside it and moved into place once complete, the database last (a run
# stopped before has a database and no summary, or none).
sample=""
if (($# == 0)) && [[ " ${options[*]} " != *" --help "* ]]; then
  sample_dir="$build/sample"
  sample="$sample_dir/sample.db"
  if [ ! -f "$sample" ] || [ ! -f "$sample_dir/sample.json" ]; then
    wyst_step "generating the sample database $(wyst_shown "$sample")"
    mkdir -p -- "$sample_dir"
    # Folders of runs killed outright.
    find "$sample_dir" -maxdepth 1 -name '.partial.*' -mmin +60 -exec rm -rf -- {} + 2>/dev/null || true
    # Named before it is made, so that a stop leaves none (one of the same
    # name is a killed run's).
    partial="$sample_dir/.partial.$$"
    rm -rf -- "$partial"
    mkdir -- "$partial"
    wyst_run "$build/tools/wyst-sample-db/wyst-sample-db" --summary "$partial/sample.json" "$partial/sample.db" \
      >"$partial/wrote.txt"
    # An older, broken sample goes first (its journal would be replayed into
    # the new one), so that a summary never stands beside it.
    rm -f -- "$sample" "$sample-wal" "$sample-shm" "$sample-journal"
    mv -f -- "$partial/sample.json" "$sample_dir/sample.json"
    mv -f -- "$partial/sample.db" "$sample"
    # The generator's line, with the database's own name.
    sed "s|$partial/sample.db|$(wyst_shown "$sample")|" "$partial/wrote.txt" >&2
    rm -rf -- "$partial"
    partial=""
  fi
  set -- "$(wyst_shown "$sample")"
fi

if (($# == 1)) && [ ! -f "$1" ]; then
  commands=$("$host" --help | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p')
  if ! grep -qxF -- "$1" <<<"$commands"; then
    if [ -z "$1" ]; then
      echo "error: the name of the database file is empty" >&2
    elif [ -d "$1" ]; then
      echo "error: $1 is a folder, not a database file" >&2
    elif [[ "$1" == */* || "$1" == *.* ]]; then
      echo "error: no database file $1 (in $PWD)" >&2
    else
      echo "error: no database file $1 (in $PWD), nor a command of the example host" \
        "(scripts/run-example.sh --help lists them)" >&2
    fi
    exit 2
  fi
fi
if (($# == 1)) && [ -f "$1" ]; then
  if [ -z "$sample" ]; then exec "$host" "${options[@]}" load "$1" report; fi
  wyst_doing="printing the report of $1"
  status=0
  wyst_run "$host" "${options[@]}" load "$1" report || status=$?
  if ((status == 1)); then
    echo "the sample database $1 did not load: remove the folder $(dirname -- "$1") and run" \
      "scripts/run-example.sh again to make it anew" >&2
  fi
  exit "$status"
fi
exec "$host" "${options[@]}" "$@"
