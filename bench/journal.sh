#!/usr/bin/env bash
# A start that takes in a journal of a million kept timing records (about 89 MB): the seconds
# until its progress window shows, the seconds until every record is in the database, the peak
# resident memory of the whole start beside that of a start with no journal, and the records
# stored (each once). Run on a display: scripts/headless.sh bench/journal.sh build/app/kelvo [records]
set -euo pipefail
kelvo=${1:?usage: journal.sh path/to/kelvo [records]}
records=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b - a) / 1e9}'; }

# Starts kelvo on the database, waits for its main window, prints the peak resident size (kB).
# Sets started, shown_progress (ns, or "" when no progress window showed) and done.
run() {
  local db=$1
  started=$(now)
  shown_progress=""
  "$kelvo" --db "$db" >"$work/out.txt" 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^Kelvo$' >/dev/null 2>&1; do
    if [[ -z $shown_progress ]] && xdotool search --onlyvisible --name '^Kelvo: writing kept records$' >/dev/null 2>&1; then
      shown_progress=$(now)
    fi
    sleep 0.05
  done
  done=$(now)
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
}

run "$work/plain.db"
plain_peak=$peak

db="$work/k.db"
run "$db"  # made, with its example schedule
awk -v n="$records" 'BEGIN {
  print "{\"journal\":\"0123456789abcdef0123456789abcdef\"}"
  for (i = 0; i < n; i++)
    printf "{\"date\":\"2024-05-17\",\"title\":\"Opening talk %07d\",\"time_given\":600,\"time_used\":%d,\"extra_time\":0}\n", i, 600 + i % 60
}' >"$db.pending"
bytes=$(stat -c %s "$db.pending")
run "$db"
stored=$(sqlite3 "$db" 'SELECT count(*), count(DISTINCT title) FROM analysis')
echo "journal: $records records, $bytes bytes"
if [[ -n $shown_progress ]]; then
  echo "progress window shown after: $(seconds "$started" "$shown_progress") s"
else
  echo "progress window shown after: never seen"
fi
echo "main window after:           $(seconds "$started" "$done") s"
echo "peak resident memory:        $((peak / 1024)) MB (a start without a journal: $((plain_peak / 1024)) MB; difference $(((peak - plain_peak) / 1024)) MB)"
echo "records stored, distinct:    ${stored/|/, }"
echo "journal left:                $([[ -e $db.pending ]] && echo yes || echo no)"
