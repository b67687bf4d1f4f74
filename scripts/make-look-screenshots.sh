#!/usr/bin/env bash
# Makes the screenshots of the main window's look: light and dark, on a 96-dpi monitor
# (1920x1080) and on a 192-dpi laptop (2880x1800), each on a private display, on a fresh example
# database with the Appearance chosen in its settings. Writes docs/main-window.png (light, 96 dpi),
# docs/main-window-dark.png, docs/main-window-192dpi.png and docs/main-window-dark-192dpi.png, and
# the Settings tab in the dark look as docs/settings-dark.png.
#   scripts/make-look-screenshots.sh [KELVO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kelvo=${1:-$root/build/app/kelvo}

if [ -z "${KELVO_LOOK_SHOT:-}" ]; then
  for look in Light Dark; do
    KELVO_LOOK_SHOT=$look KELVO_MONITORS="1920x1080+0+0" "$root/scripts/headless.sh" "$0" "$kelvo"
    KELVO_LOOK_SHOT=$look KELVO_DPI=192 KELVO_MONITORS="2880x1800+0+0" "$root/scripts/headless.sh" "$0" "$kelvo"
  done
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-look-shots.XXXXXX")
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
start() {
  XDG_DATA_HOME="$work" "$kelvo" --db "$work/kelvodb.db" &
  pid=$!
  main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
  sleep 1  # let the window manager place and draw it
}
quit() {
  xdotool windowactivate --sync "$main" key ctrl+q
  wait "$pid"
  pid=''
}

# The first start writes the example schedule; the look is then stored as Settings stores it.
start
quit
sqlite3 "$work/kelvodb.db" "INSERT INTO settings(settings, settings_val) VALUES('appearance', '$KELVO_LOOK_SHOT')"

name=main-window
[ "$KELVO_LOOK_SHOT" = Dark ] && name=$name-dark
[ "${KELVO_DPI:-96}" = 96 ] || name=$name-${KELVO_DPI}dpi
start
xwd -silent -frame -id "$main" | convert xwd:- "$root/docs/$name.png"
if [ "$KELVO_LOOK_SHOT" = Dark ] && [ "${KELVO_DPI:-96}" = 96 ]; then
  xdotool windowactivate --sync "$main" key alt+e  # the Settings tab
  sleep 1
  xwd -silent -frame -id "$main" | convert xwd:- "$root/docs/settings-dark.png"
fi
quit
