#!/usr/bin/env bash
# Makes the README's forecast screenshot (docs/forecast.png): a schedule with past runs in the
# main window, its likely end below the total, and the plan to get back on time that P shows in
# the running timer after two minutes were added to the first event. Run on a private display:
# scripts/headless.sh scripts/make-forecast-screenshot.sh [KELVO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kelvo=${1:-$root/build/app/kelvo}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-forecast.XXXXXX")
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# A conference day run four times before; "Questions" and "Closing words" are new. The closing
# words are fixed: the plan never cuts them.
{
  echo "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT 'uncategorized');"
  echo "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER,extra_time INTEGER);"
  echo "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
  n=0
  for event in "Welcome|5" "Keynote|30" "Coffee break|15" "Panel|20" "Questions|10" "Closing words|5"; do
    n=$((n + 1))
    echo "INSERT INTO kelvo VALUES($n,'${event%|*}',${event#*|},'Conference day');"
  done
  day=1
  for used in "Welcome|300|330 290 360 420" "Keynote|1800|2040 1920 2160 1860" "Coffee break|900|780 840 900 720" \
    "Panel|1200|1260 1380 1200 1320"; do
    title=${used%%|*}
    rest=${used#*|}
    given=${rest%%|*}
    for u in ${rest#*|}; do
      echo "INSERT INTO analysis VALUES(NULL,'2026-0$day-10','$title',$given,$u,$((u > given ? u - given : 0)));"
      day=$((day % 4 + 1))
    done
  done
} | sqlite3 "$work/kelvodb.db"

XDG_DATA_HOME="$work" "$kelvo" --db "$work/kelvodb.db" &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n1)
sleep 1
# The fixed mark, set in the event dialog: the last event, its third field.
xdotool windowactivate --sync "$main" key --delay 60 Return Down Down Down Down Down Return
sleep 1
xdotool key --delay 40 Tab Tab End BackSpace BackSpace BackSpace f i x e d Return
sleep 1
xdotool key --delay 40 Up Up Up Up Up  # RUN starts at the event selected
xwd -silent -frame -id "$main" | convert xwd:- "$work/main.png"

xdotool windowactivate --sync "$main" key F5
timer=$(xdotool search --sync --onlyvisible --name '^Timer$' | head -n1)
sleep 2
xdotool windowactivate --sync "$timer" key --delay 100 plus plus p
xdotool search --sync --onlyvisible --name '^Back on time$' >/dev/null
sleep 1
xwd -silent -root | convert xwd:- -crop 1920x1080+0+0 +repage -resize 50% "$work/plan.png"
xdotool key Escape
sleep 0.5
xdotool windowactivate --sync "$timer" key Escape
sleep 1
xdotool windowactivate --sync "$main" key ctrl+q
echo "event limits: $(sqlite3 "$work/kelvodb.db" 'SELECT event_id, title, fixed FROM event_limits')"
wait "$pid" || true
pid=
convert "$work/main.png" "$work/plan.png" -background white -gravity center -append "$root/docs/forecast.png"
