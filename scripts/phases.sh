# Named, timed phases for scripts/test (sourced, not run):
#   phase NAME COMMAND [ARG...]   runs the command, prints its wall and CPU time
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
