# Sourced by the scripts: the stop contract, the holders of a lock, and build
# steps that say what they do.
# shellcheck shell=bash

# How the scripts stop (docs/internals.md): a stop is a signal to the script's
# process group, where every step runs in the foreground. The scripts start
# through "env --default-signal=INT,TERM" (their first line): bash cannot trap
# a signal ignored at its start (SIGINT, where another started it with &).

# wyst_stoppable [<clean-up>]: SIGINT and SIGTERM end the script with 130 and
# 143. However it ends, its jobs in groups of their own are ended and the
# clean-up runs (with wyst_status; wyst_stopped, SIGINT or SIGTERM, for 130
# and 143); then a stop is said, "stopped by SIG... while: <step>", on the
# error output the script started with, unless it runs as another's step.
# shellcheck disable=SC2120 # the clean-up is optional
wyst_stoppable() {
  wyst_cleanup=${1:-}
  wyst_says_stop=1
  if [ -n "${WYST_STEP:-}" ]; then wyst_says_stop=0; fi
  unset WYST_STEP
  exec {wyst_err}>&2
  # Further stops ignored at once: without, one in a pipeline ended unsaid.
  trap 'trap "" INT TERM; exit 130' INT
  trap 'trap "" INT TERM; exit 143' TERM
  trap wyst_exit EXIT
}
wyst_doing=""
wyst_exit() {
  wyst_status=$?
  # A second signal does not cut the clean-up short.
  trap '' INT TERM
  exec 2>&"$wyst_err"
  wyst_stopped=""
  if ((wyst_status == 130 || wyst_status == 143)); then wyst_stopped=SIG$(kill -l "$wyst_status"); fi
  wyst_end_groups
  if [ -n "$wyst_cleanup" ]; then eval "$wyst_cleanup" || true; fi
  if [ -n "$wyst_stopped" ] && ((wyst_says_stop)); then
    # The build's progress line.
    if [[ -t 2 ]]; then printf '\r\033[K' >&2; fi
    echo "stopped by $wyst_stopped${wyst_doing:+ while: $wyst_doing}" >&2
  fi
  exit "$wyst_status"
}

# wyst_run <command...>: the command as a step, with no input; its status.
# While it waits, this shell's own error output is /dev/null, where bash says
# "Terminated" for a command SIGTERM ended (also a short one on the way). So
# a step is a command, not a function, whose commands bash would wait for
# with the function's error output (wyst_teed and wyst_build: the same care).
wyst_run() {
  { WYST_STEP=1 "$@" 2>&3 3>&- {wyst_err}>&- </dev/null; } 3>&2 2>/dev/null
}
# wyst_teed <log> <command...>: as wyst_run, the command's output also in the
# log (its status under pipefail), through a tee that ignores the stop's
# signals, so that what the command says as it stops reaches both.
wyst_teed() {
  { WYST_STEP=1 "${@:2}" 2>&1 {wyst_err}>&- </dev/null | (trap '' INT TERM && exec tee "$1"); } 2>/dev/null
}

# wyst_await <pid> <seconds> <what>: a job's status (without bash's line for
# one a signal ended), or 124 and a line naming what it waited for after so
# long. Paced by a sleep in the foreground (as wyst_run: no "Terminated"),
# which a stop ends; bash's read -t crashed when a trap exited in it.
wyst_await() {
  local until=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    if ((SECONDS >= until)); then
      echo "error: waited $(wyst_elapsed "$2") (min:s) for $3, in vain" >&2
      return 124
    fi
    { sleep 0.2; } 2>/dev/null
  done
  wait "$1" 2>/dev/null
}
# wyst_group_job <command...>: starts the command as a job (wyst_job) in a
# process group of its own, which a stop does not reach: wyst_end_groups ends
# it. It has no input, nor the script's saved error output.
# shellcheck disable=SC2034
wyst_group_job() {
  set -m
  "$@" </dev/null {wyst_err}>&- &
  wyst_job=$!
  set +m
}
# wyst_end_groups: ends the script's jobs that still run, those in process
# groups of their own with their groups: SIGTERM (a job's bash goes on where
# its command took a SIGINT and ended normally, as wineboot does), SIGKILL for
# one still there a minute later.
wyst_end_groups() {
  local pid
  for pid in $(jobs -pr); do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  for pid in $(jobs -pr); do
    wyst_await "$pid" 60 "process group $pid to end" 2>/dev/null || kill -KILL -- "-$pid" 2>/dev/null || true
  done
}

# wyst_state <pid>: sets wyst_stat to the fields of the process's stat after
# its name (state, parent, process group, ...); fails once it has ended.
wyst_state() {
  local stat
  IFS= read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  wyst_stat=${stat##*) }
}

# wyst_wine_processes <prefix>: the Wine processes of a prefix, its server
# aside, by their loader (qemu-i386 included: one still starting under qemu
# has not reached the wine server, which wineserver -k misses), not the
# build's steps, which have WINEPREFIX too. One find for every exe link.
wyst_wine_processes() {
  local pid variables variable
  # find fails on processes that end while it looks.
  for pid in $({ find /proc/[0-9]*/exe -maxdepth 0 \( -lname /usr/lib/wine/wine -o -lname /usr/lib/wine/wine64 \
    -o -lname '*/qemu-i386' \) 2>/dev/null || true; } | cut -d/ -f3); do
    mapfile -d '' -t variables 2>/dev/null <"/proc/$pid/environ" || continue
    for variable in "${variables[@]}"; do
      if [ "$variable" = "WINEPREFIX=$1" ]; then echo "$pid"; fi
    done
  done
}

# wyst_build_dir <default> "$@": sets wyst_build_dir to the build folder a
# script was given first (from the caller's folder), else the default;
# wyst_taken is 1 where it took an argument. Its real path, as a build
# configured through a symbolic link and then the real path is built anew.
# shellcheck disable=SC2034
wyst_build_dir() {
  wyst_build_dir=$1
  wyst_taken=0
  if (($# > 1)) && [[ "$2" != -* ]]; then
    wyst_build_dir=$2
    wyst_taken=1
  fi
  wyst_build_dir=$(realpath -m -- "$wyst_build_dir")
}

# wyst_real_folder: goes to the current folder's real path, for the same
# reason (cmake reads PWD). Paths the user gives read as before.
wyst_real_folder() {
  cd -P . || true
}

# wyst_jobs <n>: "1 job", "8 jobs".
wyst_jobs() {
  if (($1 == 1)); then echo "1 job"; else echo "$1 jobs"; fi
}

# wyst_shown <path>: a path as the user would write it from here: relative
# within the current folder, else absolute.
wyst_shown() {
  local path=$1
  # A whole absolute path (the scripts' own) needs no realpath.
  if [[ "$path" != /* || "$path" == *//* || "$path" =~ /\.\.?(/|$) || "$path" == ?*/ ]]; then
    path=$(realpath -ms -- "$path")
  fi
  case "$path" in
    "$PWD") echo . ;;
    "$PWD"/*) echo "${path#"$PWD"/}" ;;
    *) echo "$path" ;;
  esac
}

# wyst_lock_holders <file>: the processes that hold the flock on a file, as
# "process N (command line), ...": those whose descriptor's fdinfo lists the
# lock (a waiting one does not), the topmost only (a run's steps inherit its
# descriptor).
wyst_lock_holders() {
  local lock pid fd parent found=() tops=() names=""
  lock=$(realpath -- "$1")
  # find fails on processes that end while it looks.
  while IFS=/ read -r _ _ pid _ fd; do
    if grep -qs '^lock:' "/proc/$pid/fdinfo/$fd"; then found+=("$pid"); fi
  done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$lock" 2>/dev/null || true)
  for pid in "${found[@]}"; do
    wyst_state "$pid" || continue
    read -r _ parent _ <<<"$wyst_stat"
    if [[ " ${found[*]} " != *" $parent "* && " ${tops[*]} " != *" $pid "* ]]; then tops+=("$pid"); fi
  done
  for pid in "${tops[@]}"; do
    names+="${names:+, }process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-120 | sed 's/ $//'))"
  done
  echo "$names"
}

# wyst_cross_cache: the cache of the target libraries and the Wine prefix,
# normalised (the build maps the path away), and the Wine prefix in it.
wyst_cross_cache() {
  WYST_CROSS_CACHE=$(realpath -ms -- "${WYST_CROSS_CACHE:-$repo/.cross-cache}")
  export WYST_CROSS_CACHE WINEPREFIX="${WINEPREFIX:-$WYST_CROSS_CACHE/wineprefix}"
}

# wyst_windows_start "$@": the start of the Windows scripts: repo (the tree,
# made the current folder), build_dir (the build folder given first, else
# build-windows; the caller shifts wyst_taken arguments) and its logs folder,
# and the cross cache.
# shellcheck disable=SC2034
wyst_windows_start() {
  repo="$(cd "$(dirname "$0")/.." && pwd -P)"
  wyst_build_dir "$repo/build-windows" "$@"
  build_dir=$wyst_build_dir
  logs=$build_dir/logs
  mkdir -p "$logs"
  cd "$repo" || exit
  wyst_cross_cache
}

# wyst_lock_cache <fd>: takes the cross cache's lock (.lock, open on the
# descriptor); a run that must wait says for whom, as a step, and waits at
# most WYST_LOCK_MINUTES (60).
wyst_lock_cache() {
  local lock="$WYST_CROSS_CACHE/.lock" holders minutes=${WYST_LOCK_MINUTES:-60}
  if flock -n "$1"; then return 0; fi
  holders=$(wyst_lock_holders "$lock")
  wyst_step "waiting for the other run that uses $WYST_CROSS_CACHE: ${holders:-a process that has ended since} holds its lock"
  if ! wyst_run flock -w $((minutes * 60)) "$1"; then
    holders=$(wyst_lock_holders "$lock")
    echo "error: waited $minutes min for the lock of $WYST_CROSS_CACHE, in vain: ${holders:-a process that has ended since} holds it" >&2
    exit 1
  fi
}

# wyst_qemu_needed: whether 32-bit programs are to run through qemu-i386:
# asked for (WYST_FORCE_QEMU=1), a qemu-i386 entry in binfmt_misc (another
# run's or the system's, which may go away while this run lasts), or a kernel
# that cannot run them: a 32-bit program of 96 bytes that only exits, kept in
# the cross cache (TMPDIR may be mounted noexec).
wyst_qemu_needed() {
  local probe="$WYST_CROSS_CACHE/qemu-probe"
  if [ "${WYST_FORCE_QEMU:-0}" = 1 ] || grep -qs '^interpreter .*qemu-i386' /proc/sys/fs/binfmt_misc/*; then return 0; fi
  if [ ! -x "$probe" ]; then
    mkdir -p "$WYST_CROSS_CACHE"
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\140\0\0\0\140\0\0\0\5\0\0\0\0\20\0\0\270\1\0\0\0\273\0\0\0\0\315\200' |
      install -m 755 /dev/stdin "$probe"
  fi
  ! "$probe" 2>/dev/null
}

# Build steps: what a step does goes to standard error at once (standard
# output may be a report), its own output to its log, shown when it fails.

# wyst_step <what>: announces a step; the step before it ends. The steps'
# times make a table (wyst_time_table).
wyst_times=()
wyst_step_started=""
wyst_step() {
  wyst_step_done
  wyst_doing="$*"
  wyst_step_started=$SECONDS
  echo "--- $*" >&2
}
# wyst_step_done [<how it ended>]: the step under way ends; its time goes
# into the table.
wyst_step_done() {
  if [ -n "$wyst_step_started" ]; then
    wyst_times+=("$(printf '%-60s %6s' "$wyst_doing" "$(wyst_elapsed $((SECONDS - wyst_step_started)))")${1:+  ($1)}")
  fi
  wyst_step_started=""
}
# wyst_time_table <title> [<how the step under way ended>]: each step's time
# and the whole run's.
wyst_time_table() {
  wyst_step_done "${2:-}"
  printf '\n%s:\n' "$1" >&2
  printf '  %s\n' "${wyst_times[@]}" >&2
  printf '  %-60s %6s\n' "in all" "$(wyst_elapsed "$SECONDS")" >&2
}

# wyst_show_log <log>: the end of a failed step's log and its path. A ninja
# build's first failure can lie before the last lines (a long compiler error,
# the jobs that were still running), so that is shown from its FAILED line.
wyst_show_log() {
  local log=$1 first
  first=$(grep -n -m1 '^FAILED: ' "$log" 2>/dev/null | cut -d: -f1 || true)
  if [[ -n "$first" ]] && (($(wc -l <"$log") - first >= 40)); then
    echo "--- $(wyst_shown "$log") from its first failure:" >&2
    tail -n "+$first" "$log" | head -n 60 | tr -d '\r' >&2
  else
    echo "--- the last lines of $(wyst_shown "$log"):" >&2
    # Wine's programs end their lines with CR LF.
    tail -n 40 "$log" | tr -d '\r' >&2
  fi
  echo "--- the whole log: $(wyst_shown "$log")" >&2
}

# wyst_logged <log> <command...>: the command as a step (wyst_run), its
# output in <log> only.
wyst_logged() {
  local log=$1 status=0
  shift
  wyst_run "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "error: $1 failed with status $status" >&2
    wyst_show_log "$log"
  fi
  return "$status"
}

# wyst_build <log> <command...>: a build (cmake --build) as a step, its output
# in <log>, its progress from ninja's "[n/m]" or make's "[ n%]" counters on
# standard error: one line kept up to date on a terminal, else a line at each
# tenth of the work and every 20 s (read with a 1 s timeout to keep time).
wyst_build() {
  local log=$1 status=0 started=$SECONDS warnings
  shift
  { WYST_STEP=1 "$@" 2>&1 {wyst_err}>&- </dev/null | tee "$log" | wyst_progress 2>&3 3>&-
    status=${PIPESTATUS[0]}; } 3>&2 2>/dev/null || true
  if ((status != 0)); then
    echo "error: the build failed with status $status after $((SECONDS - started)) s" >&2
    wyst_show_log "$log"
    return "$status"
  fi
  warnings=$(grep -c ': warning: ' "$log" || true)
  if ((warnings > 0)); then warnings=", $warnings compiler warnings"; else warnings=""; fi
  echo "built in $((SECONDS - started)) s$warnings (log: $(wyst_shown "$log"))" >&2
}

wyst_progress() {
  local line="" part status counter="" percent=0 shown=-10 shown_at=$SECONDS started=$SECONDS tty=0 width=80
  # Until a step ends: ninja names a step and counts it as it ends (its
  # output is no terminal), and the first compiles may take minutes where
  # ninja starts the longest ones first.
  local text="the first steps run; ninja counts each as it ends"
  if [[ -t 2 ]]; then
    tty=1
    read -r _ width < <(stty size <&2 2>/dev/null || echo 24 80)
    if ((width < 40)); then width=80; fi
  fi
  while true; do
    # A read that times out keeps what it got of a line for the next one.
    status=0
    IFS= read -r -t 1 part || status=$?
    line+=$part
    if ((status == 0)); then
      # ninja's check of its own build files ("[0/2] Re-checking globbed
      # directories...") counts those steps, not the build's.
      if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\  && "$line" != *"Re-checking globbed"* && "$line" != *"Re-running CMake"* ]]; then
        counter="[${BASH_REMATCH[1]}/${BASH_REMATCH[2]}]"
        percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
      elif [[ "$line" =~ ^\[\ *([0-9]+)%\]\  ]]; then
        counter="[${BASH_REMATCH[1]}%]"
        percent=${BASH_REMATCH[1]}
      else
        line=""
        continue
      fi
      text=$line
      line=""
    elif ((status <= 128)); then
      break
    fi
    if ((tty)); then
      printf '\r\033[K%s' "$(wyst_elapsed $((SECONDS - started))) ${text:0:width-10}" >&2
    elif [[ -n "$counter" ]] && ((percent / 10 > shown / 10)) || ((SECONDS - shown_at >= 20)); then
      if [[ -n "$counter" ]]; then
        echo "building $counter $percent% after $(wyst_elapsed $((SECONDS - started)))" >&2
      else
        echo "building: no step has ended yet after $(wyst_elapsed $((SECONDS - started))) ($text)" >&2
      fi
      shown=$percent
      shown_at=$SECONDS
    fi
  done
  if ((tty)); then printf '\r\033[K' >&2; fi
}

# wyst_elapsed <seconds>: as "1:05".
wyst_elapsed() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}
