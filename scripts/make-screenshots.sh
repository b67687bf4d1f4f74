#!/usr/bin/env bash
# Makes the README's screenshot of a running timer, on a fresh example database (the main window's
# are made by make-look-screenshots.sh). Run on a private display:
#   scripts/headless.sh scripts/make-screenshots.sh [KELVO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kelvo=${1:-$root/build/app/kelvo}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-shots.XXXXXX")
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

XDG_DATA_HOME="$work" "$kelvo" --db "$work/kelvodb.db" &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
sleep 1  # let the window manager place and draw it

xdotool windowactivate --sync "$main" key F5
xdotool search --sync --onlyvisible --name '^Timer$' >/dev/null
sleep 4  # a few seconds counted
# The control window fills the main display at the origin: that part of the screen.
xwd -silent -root | convert xwd:- -crop 1920x1080+0+0 +repage -resize 50% "$root/docs/timer.png"
xdotool key Escape
sleep 1
xdotool windowactivate --sync "$main" key ctrl+q
wait "$pid"
