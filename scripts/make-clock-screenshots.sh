#!/usr/bin/env bash
# Makes the screenshots of a schedule on the clock, a 1366x768 laptop with a 1920x1080 projector
# to its right: the main window's Starts column and the pre-show before the planned start (for
# the README), and, with --all, a break before a hard start reached early and a hard start that
# must start now. A schedule "Morning" of four events, planned from the clock of the moment.
#   scripts/make-clock-screenshots.sh [--all] [KELVO]     (shots into docs/, or KELVO_SHOTS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
all=no
if [ "${1:-}" = --all ]; then
  all=yes
  shift
fi
kelvo=${1:-$root/build/app/kelvo}
shots=${KELVO_SHOTS:-$root/docs}

if [ -z "${KELVO_CLOCK_SHOT:-}" ]; then
  kinds=pre-show
  [ "$all" = yes ] && kinds="pre-show break must-start"
  for kind in $kinds; do
    KELVO_SHOTS=$shots KELVO_CLOCK_SHOT=$kind KELVO_MONITORS="1366x768+0+0 1920x1080+1366+0" \
      "$root/scripts/headless.sh" "$0" "$kelvo"
  done
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-clock-shots.XXXXXX")
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
start() {
  XDG_DATA_HOME="$work" "$kelvo" --db "$work/kelvodb.db" "$@" &
  pid=$!
  main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
  sleep 1
}
quit() {
  xdotool windowactivate --sync "$main" key ctrl+q
  wait "$pid"
  pid=''
}
hh_mm() { date -d "@$1" +%H:%M; }
minute_of_day() { echo $((10#$(date -d "@$1" +%H) * 60 + 10#$(date -d "@$1" +%M))); }

now=$(date +%s)
minute=$((now / 60 * 60))
case $KELVO_CLOCK_SHOT in
  # The first whole minute two minutes ahead; lunch at its own time leaves a break before it.
  pre-show) planned=$((minute + 180)) minutes=(5 20 45 30) lunch=$((planned + 35 * 60)) ;;
  # Started a minute ago; the two short events done early, lunch a quarter of an hour on.
  break) planned=$((minute - 60)) minutes=(1 1 45 30) lunch=$((planned + 15 * 60)) ;;
  # Started ten minutes ago; lunch's time came this minute while the keynote runs.
  must-start) planned=$((minute - 600)) minutes=(5 20 45 30) lunch=$minute ;;
esac

# A first start makes the database with its tables and default settings; then the schedule.
start
quit
sqlite3 "$work/kelvodb.db" "UPDATE settings SET settings_val = 'No' WHERE settings = 'flash_time_up';
  INSERT INTO kelvo(id, title, time, category) VALUES
    (101, 'Welcome', ${minutes[0]}, 'Morning'), (102, 'Keynote', ${minutes[1]}, 'Morning'),
    (103, 'Lunch', ${minutes[2]}, 'Morning'), (104, 'Panel', ${minutes[3]}, 'Morning');
  INSERT INTO hard_starts(event_id, title, start) VALUES (103, 'Lunch', $(minute_of_day "$lunch"));"
# The planned start as the command line gives it.
start --schedule Morning --start "$(hh_mm "$planned")" --date "$(date -d "@$planned" +%Y-%m-%d)"

if [ "$KELVO_CLOCK_SHOT" = pre-show ]; then
  # The main window on the laptop: the Starts column, the break row and the plan's end.
  xwd -silent -root | convert xwd:- -crop 1366x768+0+0 +repage "$shots/clock-starts.png"
fi
xdotool windowactivate --sync "$main" key F5
xdotool search --sync --onlyvisible --name '^Timer$' >/dev/null
sleep 2
case $KELVO_CLOCK_SHOT in
  break) xdotool key Right && sleep 1 && xdotool key Right ;;
  must-start) xdotool key Right ;;
esac
sleep 3
xwd -silent -root | convert xwd:- -resize 50% "$shots/clock-$KELVO_CLOCK_SHOT.png"
xdotool key Escape
sleep 1
quit
