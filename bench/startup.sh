#!/usr/bin/env bash
# Start-up time to the visible main window, and memory after the first paint, of kelvo against a
# bare wish showing one label. Run on a display, for example:
#   scripts/headless.sh bench/startup.sh build/app/kelvo
# With a database file, each start opens a fresh copy of it; without, a new file.
# Memory comes from /proc/PID/smaps_rollup: written memory is Private_Dirty (heap, stacks,
# relocated data: the process's own cost); USS adds Private_Clean (code pages no other running
# process maps, so it depends on what else runs); PSS and RSS as the kernel counts them.
# One start of each is made first and not counted (the page cache is warm from then on); each
# figure is the median of the runs, each run measuring wish and kelvo one after the other.
set -euo pipefail
kelvo=${1:?usage: startup.sh path/to/kelvo [runs] [database]}
runs=${2:-15}
database=${3:-}
wait_for_window=${KELVO_WINDOW_WAIT:-$(dirname "$kelvo")/../bench/window_wait}
[ -x "$wait_for_window" ] || { echo "startup.sh: build $wait_for_window first (cmake --build build --target window_wait)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'wm title . WishBaseline\nlabel .l -text Kelvo\npack .l\n' >"$work/baseline.tcl"

# Prints "milliseconds-to-window private-dirty-kB uss-kB pss-kB rss-kB" for one start of the command.
measure() {
  local title=$1; shift
  local us pid waiter
  rm -f "$work/mapped"; mkfifo "$work/mapped"
  "$wait_for_window" "$title" "$@" >"$work/mapped" &
  waiter=$!
  read -r us pid <"$work/mapped"
  sleep 0.3  # let the first paint settle before reading the memory
  awk -v ms="$(awk -v us="$us" 'BEGIN {printf "%.1f", us / 1000}')" '
    /^Rss:/ {rss = $2} /^Pss:/ {pss = $2} /^Private_Clean:/ {clean = $2} /^Private_Dirty:/ {dirty = $2}
    END {print ms, dirty, dirty + clean, pss, rss}' "/proc/$pid/smaps_rollup"
  kill "$pid" 2>/dev/null; wait "$waiter" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

start_kelvo() {
  rm -f "$work/kelvodb.db"
  [ -z "$database" ] || cp "$database" "$work/kelvodb.db"
  measure Kelvo "$kelvo" --db "$work/kelvodb.db"
}

sync  # the pages of a binary just built count as written (dirty) until they are on disk
measure WishBaseline wish "$work/baseline.tcl" >/dev/null  # warm-up
start_kelvo >/dev/null
for i in $(seq "$runs"); do
  measure WishBaseline wish "$work/baseline.tcl" >>"$work/wish"
  start_kelvo >>"$work/kelvo"
done

# One line a figure: its name, unit, field in the measure lines.
report() {
  local name=$1 unit=$2 field=$3 w k
  w=$(cut -d' ' -f"$field" "$work/wish" | median)
  k=$(cut -d' ' -f"$field" "$work/kelvo" | median)
  printf '%-26s wish %8s %s  kelvo %8s %s  ratio %s\n' "$name" "$w" "$unit" "$k" "$unit" \
    "$(awk "BEGIN {printf \"%.2f\", $k / $w}")"
}
echo "median of $runs runs after a warm-up:"
report "start-up to window" ms 1
report "written (Private_Dirty)" kB 2
report "USS (private, all)" kB 3
report "PSS" kB 4
report "RSS" kB 5
