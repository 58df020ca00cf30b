# Sourced by the scripts: stoppable runs, the holders of a lock, and build
# steps that say what they do.
# shellcheck shell=bash

# wyst_default_signals "$@": first thing in a script that must stop on SIGINT
# and SIGTERM. A non-interactive bash cannot trap a signal ignored when it
# started (nohup, "&" in a script), so the script starts itself again with the
# default handling (env: coreutils 8.31, Debian 11 on); exec keeps its id.
wyst_default_signals() {
  wyst_ignored $$
  if (((wyst_mask & (1 << 1 | 1 << 14)) != 0)); then exec env --default-signal=INT,TERM "$BASH" "$0" "$@"; fi
}

# Steps that a stop ends at once. bash runs a trap only once the command in
# the foreground has ended (a build: minutes), so each long step runs in the
# background, in the script's process group, and the script waits for it; the
# trap ends the step with every process under it (ninja keeps its compiles in
# groups of their own).
wyst_job=""
wyst_doing=""

# wyst_run <command...>: the command (or function) as such a step, with no
# input; its status. A step whose output goes to a log redirects inside the
# step (wyst_logged), so that the script's clean-up and stop line, which may
# run while it waits, keep the script's own output. In a stoppable script, a
# step that a signal ended stops the script.
wyst_run() {
  local status=0
  wyst_start wyst_step_body "$@"
  wyst_await "$wyst_job" || status=$?
  wyst_job=""
  if ((wyst_stops && (status == 130 || status == 143))); then
    wyst_stop "SIG$(kill -l "$status")" "$status"
  fi
  return "$status"
}
# Through a function: bash starts a plain command in the background with
# SIGINT ignored, a function's commands with the default. A command replaces
# the shell (exec), which a stop would end before it: a stoppable script's
# note after a stop is then waited for.
wyst_step_body() {
  if [ "$(type -t "$1")" = file ]; then exec "$@"; fi
  "$@"
}
# wyst_teed <log> <command...>: as a step, the command, its output also in the
# log. Its shell ends after it and tee outlives a stop, so that what it says as
# it stops reaches both (where tee ends the pipeline bash says no "Terminated").
wyst_teed() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
  set +o pipefail
  "${@:2}" 2>&1 | (trap '' INT TERM && exec tee "$1")
  return "${PIPESTATUS[0]}"
}

# wyst_start <command...>: starts the command in the background, with no
# input, as the job a stop ends (wyst_job). A stop just as it starts takes $!
# once that is new (the job before may have ended long since, its id reused).
wyst_start() {
  wyst_job_before=${!:-}
  wyst_job=starting
  "$@" </dev/null &
  wyst_job=$!
}

# wyst_end_job: ends the running step and the pause of wyst_await.
wyst_end_job() {
  if [ "$wyst_job" = starting ] && [ "${!:-}" = "$wyst_job_before" ]; then wyst_job=""; fi
  if [ "$wyst_job" = starting ]; then wyst_job=$!; fi
  if [ -n "$wyst_job" ]; then wyst_end_tree "$wyst_job"; fi
  wyst_job=""
  wyst_end_tick
}

# wyst_await <pid> [<minutes> <what>]: waits for a job the script started, at
# most so long if a bound is given; its status, or 124 with a line naming what
# it waited for. A second at a time (a pause, wyst_tick, off the output): bash
# acts on a signal that comes just as a wait begins only once a child ends
# (seen: a stop that waited an hour for a lock), and wait -n passes over a job
# that ended just before it looks. A signal whose trap returns ends it: 128+n.
wyst_await() {
  local until=$((SECONDS + ${2:-0} * 60)) found status
  while wyst_running "$1"; do
    if [ -n "${2:-}" ] && ((SECONDS >= until)); then
      echo "error: waited $2 min for $3, in vain" >&2
      return 124
    fi
    sleep 1 >/dev/null 2>&1 &
    wyst_tick=$!
    status=0
    wait -n -p found "$1" "$wyst_tick" 2>/dev/null || status=$?
    if [ -z "${found:-}" ] && ((status > 128)); then return "$status"; fi
  done
  wyst_end_tick
  wait "$1"
}
wyst_end_tick() { if wyst_running "${wyst_tick:-0}"; then kill "$wyst_tick" 2>/dev/null || true; fi; wyst_tick=""; }
# wyst_running <pid>: whether a child of this (sub)shell still runs. No command
# in the foreground: bash drops a Ctrl-C that comes while one ends normally.
wyst_running() {
  wyst_state "$1" && [[ "$wyst_stat" == [!Z]" $BASHPID "* ]]
}

# wyst_end_tree <pid...>: ends child processes and every process under them.
# bash collects them (a wait could block on one whose end it lost).
wyst_end_tree() { wyst_end_listed wyst_tree "$@"; }

# wyst_end_listed <command...>: ends the processes the command lists anew each
# round, all at once: with the signal that stopped the script (which a step
# then says), after 1 s SIGTERM, after 5 s SIGKILL; after 60 s while one ignores
# SIGTERM (a stoppable script in its clean-up, which ends its own steps).
wyst_end_listed() {
  local signal started=$SECONDS pids pid
  while pids=$("$@") && [ -n "$pids" ]; do
    signal=${wyst_stopped#SIG}
    if [ -z "$signal" ] || ((SECONDS - started > 1)); then signal=TERM; fi
    if ((SECONDS - started > 5)); then
      signal=KILL
      for pid in $pids; do
        wyst_ignored "$pid"
        if (((wyst_mask >> 14) & 1 && SECONDS - started <= 60)); then signal=TERM; fi
      done
    fi
    # shellcheck disable=SC2086
    kill -"$signal" $pids 2>/dev/null || true
    sleep 0.1
  done
}

# wyst_ignored <pid>: sets wyst_mask to the signals the process ignores (bit
# n-1 for signal n; 0 once it has ended).
wyst_ignored() {
  local name mask
  wyst_mask=0
  while read -r name mask; do
    if [ "$name" = SigIgn: ]; then wyst_mask=$((16#$mask)); fi
  done 2>/dev/null <"/proc/$1/status"
}

# Looks at the processes go through /proc with bash's own reads, or one
# command for the whole machine (procps may be missing, and a command per
# process costs seconds where there are hundreds): the kernel's lists of each
# thread's children, else each process's parent from its stat.
wyst_children_lists=0
if [ -r "/proc/$$/task/$$/children" ]; then wyst_children_lists=1; fi

# wyst_children <pid...>: sets the array wyst_found to the children of those
# processes.
wyst_children() {
  local pid file list stat parent
  wyst_found=()
  if ((wyst_children_lists)); then
    for pid in "$@"; do
      for file in /proc/"$pid"/task/*/children; do
        list=""
        # The list ends with no newline: read fails, and has read it.
        read -r list 2>/dev/null <"$file" || true
        # shellcheck disable=SC2206
        wyst_found+=($list)
      done
    done
    return 0
  fi
  for file in /proc/[0-9]*/stat; do
    IFS= read -r stat 2>/dev/null <"$file" || continue
    # The fields after the name: state, parent.
    read -r _ parent _ <<<"${stat##*) }"
    if [[ " $* " == *" $parent "* ]]; then
      pid=${file#/proc/}
      wyst_found+=("${pid%/stat}")
    fi
  done
}

# wyst_state <pid>: sets wyst_stat to the fields of the process's stat after
# its name (state, parent, process group, ...); fails once it has ended.
wyst_state() {
  local stat
  IFS= read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  wyst_stat=${stat##*) }
}

# wyst_tree <pid...>: the processes and those under them that still run (an
# ended one may wait seconds to be collected).
wyst_tree() {
  local pid tree=() level=("$@")
  while ((${#level[@]})); do
    tree+=("${level[@]}")
    wyst_children "${level[@]}"
    level=("${wyst_found[@]}")
  done
  for pid in "${tree[@]}"; do
    if wyst_state "$pid" && [[ "$wyst_stat" != Z* ]]; then echo "$pid"; fi
  done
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

# wyst_stoppable [<clean-up>]: SIGINT and SIGTERM end the running step and
# the script. However it ends, the step is ended and the clean-up command
# runs (with wyst_status, and wyst_stopped for a stop); then a stop is said on
# the script's error stream, "stopped by SIG... while: <step>", and
# wyst_stop_note. One stop, one line: the outermost stoppable script's
# (WYST_STOPS_SAID_BY); a script it started says only its note.
wyst_stops=0
wyst_stopped=""
wyst_stop_note=""
wyst_stoppable() {
  wyst_stops=1
  wyst_cleanup=${1:-}
  wyst_says_stops=0
  if [ "${WYST_STOPS_SAID_BY:-$$}" = $$ ]; then wyst_says_stops=1; fi
  export WYST_STOPS_SAID_BY="${WYST_STOPS_SAID_BY:-$$}"
  # A stop's first signal is the one said: a second (an outer script ending
  # this one) finds both ignored from the trap's first command on.
  trap "trap '' INT TERM; wyst_stop SIGINT 130" INT
  trap "trap '' INT TERM; wyst_stop SIGTERM 143" TERM
  trap wyst_exit EXIT
}
wyst_stop() {
  trap '' INT TERM
  wyst_stopped=$1
  exit "$2"
}
wyst_exit() {
  wyst_status=$?
  trap '' INT TERM
  wyst_end_job
  if [ -n "$wyst_cleanup" ]; then eval "$wyst_cleanup" || true; fi
  if [ -n "$wyst_stopped" ]; then
    # The build's progress line.
    if [[ -t 2 ]]; then printf '\r\033[K' >&2; fi
    if ((wyst_says_stops)); then echo "stopped by $wyst_stopped${wyst_doing:+ while: $wyst_doing}" >&2; fi
    if [ -n "$wyst_stop_note" ]; then echo "$wyst_stop_note" >&2; fi
  fi
  exit "$wyst_status"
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
    if wyst_fd_locks "$pid" "$fd"; then found+=("$pid"); fi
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
# wyst_fd_locks <pid> <fd>: whether the process's descriptor carries a lock.
wyst_fd_locks() {
  local line
  while IFS= read -r line; do
    if [[ "$line" == lock:* ]]; then return 0; fi
  done 2>/dev/null <"/proc/$1/fdinfo/$2"
  return 1
}

# wyst_cross_cache: the cache of the target libraries and the Wine prefix,
# normalised (the build maps the path away), and the Wine prefix in it.
wyst_cross_cache() {
  WYST_CROSS_CACHE=$(realpath -ms -- "${WYST_CROSS_CACHE:-$repo/.cross-cache}")
  export WYST_CROSS_CACHE WINEPREFIX="${WINEPREFIX:-$WYST_CROSS_CACHE/wineprefix}"
}

# wyst_windows_start "$@": the start of the Windows scripts: the stop
# signals, repo (the tree, made the current folder), build_dir (the build
# folder given first, else build-windows; the caller shifts wyst_taken
# arguments) and its logs folder, and the cross cache.
# shellcheck disable=SC2034
wyst_windows_start() {
  wyst_default_signals "$@"
  repo="$(cd "$(dirname "$0")/.." && pwd -P)"
  wyst_build_dir "$repo/build-windows" "$@"
  build_dir=$wyst_build_dir
  logs=$build_dir/logs
  mkdir -p "$logs"
  cd "$repo"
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

# wyst_qemu_entry: whether binfmt_misc has a qemu-i386 entry (another run's,
# or the system's), which may go away while this run lasts.
wyst_qemu_entry() {
  grep -qs '^interpreter .*qemu-i386' /proc/sys/fs/binfmt_misc/*
}

# wyst_qemu_needed: whether 32-bit programs are to run through qemu-i386:
# asked for (WYST_FORCE_QEMU=1), a qemu-i386 entry here, or a kernel that
# cannot run them (a 32-bit program of 96 bytes that only exits; in a subshell
# that a stop does not end before it has removed the program).
wyst_qemu_needed() {
  if [ "${WYST_FORCE_QEMU:-0}" = 1 ] || wyst_qemu_entry; then return 0; fi
  (
    trap '' INT TERM
    probe=$(mktemp) || exit 1
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\140\0\0\0\140\0\0\0\5\0\0\0\0\20\0\0\270\1\0\0\0\273\0\0\0\0\315\200' >"$probe"
    chmod +x "$probe"
    status=0
    "$probe" 2>/dev/null || status=$?
    rm -f -- "$probe"
    [ "$status" != 0 ]
  )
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

# wyst_logged <log> <command...>: the command with its output in <log> only.
wyst_logged() {
  local log=$1 status=0
  shift
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "error: $1 failed with status $status" >&2
    wyst_show_log "$log"
  fi
  return "$status"
}

# wyst_build <log> <command...>: a build (cmake --build) with its output in
# <log>, its progress from ninja's "[n/m]" or make's "[ n%]" counters on
# standard error: one line kept up to date on a terminal, else a line at each
# tenth of the work and every 20 s (read with a 1 s timeout to keep time).
wyst_build() {
  local log=$1 status=0 started=$SECONDS warnings
  shift
  { "$@" 2>&1 | tee "$log" | wyst_progress; status=${PIPESTATUS[0]}; } || true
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
