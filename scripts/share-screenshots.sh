#!/usr/bin/env bash
# Makes the README's pictures of sharing, end to end on the real program: a fresh example
# database set to share on this computer only, a schedule run with F5, and headless Chromium
# opening the presenter view, phone-sized the controller, and the overlay for video (drawn over
# a frame made here) over loopback.
# Run on a private display: scripts/headless.sh scripts/share-screenshots.sh [KELVO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kelvo=${1:-$root/build/app/kelvo}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-share-shots.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
db=$work/kelvodb.db

# First run: the example database; then sharing on, as the Settings tab stores it.
XDG_DATA_HOME="$work" "$kelvo" --db "$db" &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
xdotool windowactivate --sync "$main" key ctrl+q
wait "$pid"
pid=
sqlite3 "$db" "INSERT INTO settings (settings, settings_val) VALUES ('share_reach', 'This computer only');"

XDG_DATA_HOME="$work" "$kelvo" --db "$db" &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
sleep 1
xdotool windowactivate --sync "$main" key F5
xdotool search --sync --onlyvisible --name '^Timer$' >/dev/null
sleep 3  # a few seconds counted
port=$(sqlite3 "$db" "SELECT settings_val FROM settings WHERE settings = 'share_port';" || true)
view=$(sqlite3 "$db" "SELECT settings_val FROM settings WHERE settings = 'share_view_token';")
control=$(sqlite3 "$db" "SELECT settings_val FROM settings WHERE settings = 'share_control_token';")
port=${port:-8391}
shot() {  # url size file
  chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$work/chromium" \
    --hide-scrollbars --window-size="$2" --virtual-time-budget=4000 --screenshot="$3" "$1" >/dev/null 2>&1
}
shot "http://127.0.0.1:$port/presenter.html#$view" 1280,720 "$root/docs/share-presenter.png"
shot "http://127.0.0.1:$port/controller.html#$control" 390,700 "$root/docs/share-controller.png"
# The overlay on a transparent page, over a stand-in for a video frame: a dim stage with a light.
chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$work/chromium" \
  --hide-scrollbars --window-size=960,400 --default-background-color=00000000 --virtual-time-budget=4000 \
  --screenshot="$work/overlay.png" "http://127.0.0.1:$port/overlay?title=1#$view" >/dev/null 2>&1
convert -size 960x540 gradient:'#1d3b5a-#0b0f18' \( -size 960x540 xc:none -fill '#c08a3e' \
  -draw 'ellipse 250,600 260,300 0,360' -fill '#2c5d7c' -draw 'rectangle 600,220 900,540' \
  -fill '#e8d9b0' -draw 'circle 760,160 760,120' -blur 0x18 \) -composite \
  \( "$work/overlay.png" -resize 560x \) -gravity southeast -geometry +24+20 -composite \
  -colors 96 "PNG8:$root/docs/share-overlay.png"
xdotool search --onlyvisible --name '^Timer$' | head -n1 | xargs -I{} xdotool windowactivate --sync {} key Escape
sleep 1
# A command with its token in the address, refused: the Sharing frame's status line says so.
curl -s -o /dev/null -X POST "http://127.0.0.1:$port/api/v1/next?token=$control" || true
# The Settings tab with its Sharing frame and the QR codes.
xdotool windowactivate --sync "$main" key alt+e
xdotool windowsize --sync "$main" 1400 880  # tall enough for the links and their codes
sleep 1
xwd -silent -frame -id "$main" | convert xwd:- "$root/docs/share-settings.png"
xdotool windowactivate --sync "$main" key ctrl+q
wait "$pid"
pid=
