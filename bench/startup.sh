#!/usr/bin/env bash
# Start-up time to the visible main window, and memory then, of kelvo against a bare wish.
# Run on a display, for example: scripts/headless.sh bench/startup.sh build/app/kelvo
# With a database file, each start opens a fresh copy of it; without, a new file.
set -euo pipefail
kelvo=${1:?usage: startup.sh path/to/kelvo [runs] [database]}
runs=${2:-15}
database=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'wm title . WishBaseline\nlabel .l -text Kelvo\npack .l\n' >"$work/baseline.tcl"

# Prints "milliseconds-to-window resident-kilobytes" for one start of the command.
measure() {
  local title=$1; shift
  local start end pid rss
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  # Poll often: xdotool's own --sync waits half a second between looks.
  until xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  sleep 0.3  # let the first paint settle before reading the resident size
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

for i in $(seq "$runs"); do
  measure WishBaseline wish "$work/baseline.tcl" >>"$work/wish"
  rm -f "$work/kelvodb.db"
  [ -z "$database" ] || cp "$database" "$work/kelvodb.db"
  measure Kelvo "$kelvo" --db "$work/kelvodb.db" >>"$work/kelvo"
done

wish_ms=$(cut -d' ' -f1 "$work/wish" | median); kelvo_ms=$(cut -d' ' -f1 "$work/kelvo" | median)
wish_kb=$(cut -d' ' -f2 "$work/wish" | median); kelvo_kb=$(cut -d' ' -f2 "$work/kelvo" | median)
echo "start-up to window, median of $runs: wish ${wish_ms} ms, kelvo ${kelvo_ms} ms, ratio $(awk "BEGIN {printf \"%.2f\", $kelvo_ms / $wish_ms}")"
echo "resident memory, median of $runs:    wish ${wish_kb} kB, kelvo ${kelvo_kb} kB, ratio $(awk "BEGIN {printf \"%.2f\", $kelvo_kb / $wish_kb}")"
