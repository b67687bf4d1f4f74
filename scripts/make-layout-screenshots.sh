#!/usr/bin/env bash
# Makes the screenshots of the timers on mixed monitors: the schedule timer with a 1366x768
# laptop and a 1920x1080 projector to its right, the impromptu timer in its overtime with the
# projector (1024x768) to the left of a 1280x800 main monitor, and the schedule timer's control
# window in its warning stage with the status line (a pause has made the show a little late).
# Each layout gets a private display.
#   scripts/make-layout-screenshots.sh [KELVO]     (takes a minute: the impromptu timer counts one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kelvo=${1:-$root/build/app/kelvo}

if [ -z "${KELVO_LAYOUT_SHOT:-}" ]; then
  KELVO_LAYOUT_SHOT=run KELVO_MONITORS="1366x768+0+0 1920x1080+1366+0" "$root/scripts/headless.sh" "$0" "$kelvo"
  KELVO_LAYOUT_SHOT=impromptu KELVO_MONITORS="1280x800+1024+0 1024x768+0+0" "$root/scripts/headless.sh" "$0" "$kelvo"
  KELVO_LAYOUT_SHOT=warning KELVO_MONITORS="1366x768+0+0 1920x1080+1366+0" "$root/scripts/headless.sh" "$0" "$kelvo"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-layout-shots.XXXXXX")
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
start() {
  XDG_DATA_HOME="$work" "$kelvo" --db "$work/kelvodb.db" &
  pid=$!
  main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
  sleep 1
}
quit() {
  xdotool windowactivate --sync "$main" key ctrl+q
  wait "$pid"
  pid=''
}

# A first start makes the database with the example schedule and the default settings.
start
quit
# A steady time-up look (no flashing) and a long time-up text, cut to each window's width.
sqlite3 "$work/kelvodb.db" "UPDATE settings SET settings_val = 'No' WHERE settings = 'flash_time_up';
  UPDATE settings SET settings_val = 'TIME IS UP: PLEASE BRING THE TALK TO ITS END NOW' WHERE settings = 'time_up_text';
  UPDATE kelvo SET title = 'Welcome, house rules and what the day holds for every one of us' WHERE title = 'Welcome';"
if [ "$KELVO_LAYOUT_SHOT" = warning ]; then
  # The stages on, the first event two minutes long: it starts in its warning stage.
  sqlite3 "$work/kelvodb.db" "DELETE FROM settings WHERE settings IN ('warning_at', 'danger_at');
    INSERT INTO settings(settings, settings_val) VALUES ('warning_at', '120'), ('danger_at', '30');
    UPDATE kelvo SET time = 2 WHERE title LIKE 'Welcome%';"
fi
start
if [ "$KELVO_LAYOUT_SHOT" = warning ]; then
  xdotool windowactivate --sync "$main" key F5
  timer=$(xdotool search --sync --onlyvisible --name '^Timer$' | head -n1)
  sleep 2
  xdotool key space  # paused for a few seconds: the show is that much behind
  sleep 5
  xdotool key space
  sleep 3
  # The control window on the 1366x768 laptop.
  xwd -silent -root | convert xwd:- -crop 1366x768+0+0 +repage "$root/docs/timer-warning-status.png"
elif [ "$KELVO_LAYOUT_SHOT" = run ]; then
  xdotool windowactivate --sync "$main" key F5
  xdotool search --sync --onlyvisible --name '^Timer$' >/dev/null
  sleep 4
  xwd -silent -root | convert xwd:- -resize 50% "$root/docs/timer-mixed-monitors.png"
else
  xdotool windowactivate --sync "$main" key F6
  xdotool search --sync --onlyvisible --name '^Impromptu$' >/dev/null
  sleep 1
  xdotool key Up space
  sleep 64  # one minute counted, then a few seconds of overtime
  xwd -silent -root | convert xwd:- -resize 50% "$root/docs/impromptu-projector-left.png"
fi
xdotool key Escape
sleep 1
quit
