# Timing shared by the bench scripts. The sourcing script defines
# `measure COMMAND` (sets T, seconds, and M, peak KiB) and RUNS.

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed PREP CMD...: RUNS rounds of every command, the order rotated each
# round; "PREP INDEX" (a shell function) before each. Sets TS[i] (median
# seconds) and MS[i] (median peak KiB) per command.
timed() {
  local prep=$1
  shift
  local cmds=("$@") n=$# r k i
  local -A tl=() ml=()
  TS=()
  MS=()
  for ((r = 0; r < RUNS; r++)); do
    for ((k = 0; k < n; k++)); do
      i=$(((k + r) % n))
      $prep "$i"
      measure "${cmds[$i]}"
      tl[$i]+=" $T"
      ml[$i]+=" $M"
    done
  done
  for ((i = 0; i < n; i++)); do
    # shellcheck disable=SC2086
    TS[$i]=$(median ${tl[$i]})
    # shellcheck disable=SC2086
    MS[$i]=$(median ${ml[$i]})
  done
}
