#!/usr/bin/env bash
# Synthesises the four alert sounds with sox, so anyone can make them again.
# Usage: scripts/make-sounds.sh [output folder]   (default: resources/sound_files)
#
# The alert is started once a second, so the two clock sounds keep their ticks on a regular grid
# (tick tock every 0.5 s, ticking clock every 0.25 s) and run on seamlessly into the next second.
# Output is repeatable: a fixed random seed (-R) and no dither (-D), so silence stays digital zero.
set -euo pipefail

out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/resources/sound_files"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# piece NAME SYNTH-AND-EFFECTS...: one mono piece, kept in float so mixing loses nothing.
piece() {
  local name=$1
  shift
  sox -R -n -r 44100 -c 1 -b 32 -e floating-point "$work/$name.wav" "$@"
}

# arrange OUT PEAK_DB PIECE@SECONDS...: mixes the pieces, each starting at its offset, and
# normalises to the given peak (dBFS) as 44.1 kHz 16-bit mono.
arrange() {
  local target=$1 peak=$2
  shift 2
  local inputs=() item
  for item in "$@"; do
    inputs+=(-v 0.3 "|sox $work/${item%@*}.wav -p pad ${item#*@}")
  done
  # Each input at 0.3 leaves headroom for overlaps; the peak is set afterwards.
  sox -R -m "${inputs[@]}" "$work/mix.wav"
  sox -R -D "$work/mix.wav" -r 44100 -b 16 -e signed-integer -c 1 "$target" gain -n "$peak"
}

calc() { awk "BEGIN { print $* }"; }

# Bubble gum: four round pops, each gliding upwards, climbing by major thirds, then a brighter last pop.
pops=()
i=0
for f in 420 530 670 845 1060; do
  len=0.075
  [ "$f" = 1060 ] && len=0.12
  piece "pop$i" synth "$len" sine "$f/$((f * 19 / 10))" fade q 0.004 "$len" 0.05
  piece "pop${i}h" synth "$len" sine "$((f * 2))/$((f * 38 / 10))" vol 0.25 fade q 0.004 "$len" 0.05
  pops+=("pop$i@$(calc "$i * 0.14")" "pop${i}h@$(calc "$i * 0.14")")
  i=$((i + 1))
done
arrange "$out/bubble_gum.wav" -3 "${pops[@]}"

# Clock chime: a two-note "ding-dong" (G5 then E5) on a bell, whose partials are inharmonic and
# die away faster the higher they are (a logarithmic fade is an exponential decay).
bell() {
  local name=$1 f=$2 len=$3 n=0 ratio amp decay l
  for partial in 1:1:1 2:0.5:0.7 2.76:0.3:0.45 5.4:0.15:0.2; do
    IFS=: read -r ratio amp decay <<<"$partial"
    l=$(calc "$len * $decay")
    piece "${name}_$n" synth "$l" sine "$(calc "$f * $ratio")" vol "$amp" fade l 0.003 "$l" "$(calc "$l - 0.003")"
    n=$((n + 1))
  done
}
bell ding 784 1.0
bell dong 659 0.98
arrange "$out/clock_chime.wav" -3 ding_0@0 ding_1@0 ding_2@0 ding_3@0 dong_0@0.42 dong_1@0.42 dong_2@0.42 dong_3@0.42

# A wooden click: a short resonant ping plus a burst of band-passed noise for the knock.
click() {
  local name=$1 f=$2 len=$3 gain=$4
  piece "${name}_ping" synth "$len" sine "$f" fade q 0.001 "$len" "$(calc "$len - 0.001")" vol "$gain"
  piece "${name}_knock" synth "$len" noise bandpass "$f" 3q lowpass "$((f * 2))" \
    fade l 0.0005 "$len" "$(calc "$len - 0.0005")" vol "$gain"
}

# Tick tock: a higher tick and a lower, longer tock half a second apart.
click tick 2100 0.03 1
click tock 1150 0.045 1
arrange "$out/tick_tock.wav" -3 tick_ping@0 tick_knock@0 tock_ping@0.5 tock_knock@0.5

# Ticking clock: four quick, light, high ticks, the off-beats a little softer, like an escapement.
click t0 3800 0.012 1
click t1 3600 0.012 0.7
arrange "$out/ticking_clock.wav" -6 t0_ping@0 t0_knock@0 t1_ping@0.25 t1_knock@0.25 t0_ping@0.5 t0_knock@0.5 \
  t1_ping@0.75 t1_knock@0.75

for f in bubble_gum clock_chime tick_tock ticking_clock; do
  printf '%s: %s s\n' "$f.wav" "$(soxi -D "$out/$f.wav")"
done
