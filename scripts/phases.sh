# Named, timed phases for scripts/test (sourced, not run):
#   phase NAME COMMAND [ARG...]   runs the command, prints its wall and CPU time
#   phase_start [-n NICE] NAME COMMAND...
#                                 starts the command in the background at
#                                 nice 19 (or NICE), its output kept in a log
#   phase_wait NAME               waits for it, then prints its log and times
#   phase_summary                 the table of every phase so far
# The first phase that fails ends the script with its status, after the table.
# CPU time is user + system of the phase's processes: unlike the wall time it
# hardly depends on what else the machine is doing.

phase_names=()
phase_walls=()
phase_cpus=()
phase_started="$(date +%s.%N)"

phase() {
  local name="$1" started status=0 timing
  shift
  started="$(date +%s.%N)"
  timing="$(mktemp)"
  echo "== $name"
  local TIMEFORMAT='%U %S'
  { time "$@" 2>&3; } 3>&2 2>"$timing" || status=$?
  phase_names+=("$name")
  phase_walls+=("$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')")
  phase_cpus+=("$(awk '{ printf "%.0f", $1 + $2 }' "$timing")")
  rm -f "$timing"
  printf '== %s: %ss (cpu %ss, load %s)\n' "$name" "${phase_walls[-1]}" "${phase_cpus[-1]}" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  if ((status != 0)); then
    echo "== $name FAILED (exit $status)"
    phase_summary
    phase_stop_background
    exit "$status"
  fi
}

# Ends what still runs in the background, with all its descendants.
phase_stop_background() {
  local pid
  for pid in "${phase_pids[@]}"; do phase_kill_tree "$pid"; done
}
phase_kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1"); do phase_kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null || true
  kill -CONT "$1" 2>/dev/null || true
}

# A background phase takes only the CPU the foreground leaves: nice 19 weighs
# about 1/70 of a normal process, so the phases beside it run nearly as fast
# as alone, and a core they leave idle does its work. Of two background
# phases the one at the lower nice value takes most of what is left.
declare -A phase_pids phase_logs phase_starts
phase_start() {
  local nice=19 name log
  if [ "$1" = -n ]; then
    nice="$2"
    shift 2
  fi
  name="$1"
  shift
  log="$(mktemp)"
  phase_logs[$name]="$log"
  phase_starts[$name]="$(date +%s.%N)"
  echo "== $name (in the background)"
  (
    TIMEFORMAT='%U %S'
    status=0
    { time nice -n "$nice" "$@" >"$log.out" 2>&1; } 2>"$log.time" || status=$?
    echo "$status" >"$log.status"
  ) &
  phase_pids[$name]=$!
}

phase_wait() {
  local name="$1" log status
  log="${phase_logs[$name]}"
  wait "${phase_pids[$name]}" || true
  unset "phase_pids[$name]"
  echo "== $name (its output)"
  cat "$log.out"
  status="$(cat "$log.status" 2>/dev/null || echo 1)"
  phase_names+=("$name")
  phase_walls+=("$(awk -v a="${phase_starts[$name]}" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')")
  phase_cpus+=("$(awk '{ printf "%.0f", $1 + $2 }' "$log.time" 2>/dev/null || echo 0)")
  rm -f "$log" "$log.out" "$log.time" "$log.status"
  printf '== %s: %ss from its start (cpu %ss, load %s)\n' "$name" "${phase_walls[-1]}" "${phase_cpus[-1]}" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  if ((status != 0)); then
    echo "== $name FAILED (exit $status)"
    phase_summary
    phase_stop_background
    exit "$status"
  fi
}

phase_summary() {
  local i total
  total="$(awk -v a="$phase_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')"
  echo
  printf '%-14s %8s %8s\n' phase wall cpu
  for i in "${!phase_names[@]}"; do
    printf '%-14s %7ss %7ss\n' "${phase_names[$i]}" "${phase_walls[$i]}" "${phase_cpus[$i]}"
  done
  printf '%-14s %7ss          (load %s, %s cores)\n' total "$total" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(nproc)"
}
