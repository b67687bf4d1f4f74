#!/usr/bin/env bash
# Makes docs/analysis.png, the README's picture of the Analysis tab: the panel with a made-up
# month of records (tests/app_analysis/analysis_demo.cpp), drawn on a private virtual display.
# Usage: scripts/analysis-screenshot.sh [BUILD_DIR]   (default: build; build it first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" != --on-display ]; then
  build=$(cd "${1:-$root/build}" && pwd)
  demo=$build/tests/app_analysis/analysis_demo
  [ -x "$demo" ] || { echo "analysis-screenshot: build $demo first" >&2; exit 1; }
  mkdir -p "$root/docs"
  KELVO_SCREEN=1280x900x24 exec "$root/scripts/headless.sh" "$0" --on-display "$demo" "$root/docs/analysis.png"
fi

demo=$2 out=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-screenshot.XXXXXX")
demo_pid=''
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$demo" "$work" "$work/ready" &
demo_pid=$!
for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "analysis-screenshot: the demo did not draw its window" >&2; exit 1; }

window=$(xdotool search --sync --onlyvisible --name '^Kelvo$' | head -n 1)
info=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
w=$(awk '/Width:/ {print $NF}' <<<"$info")
h=$(awk '/Height:/ {print $NF}' <<<"$info")
xwd -root -silent | convert xwd:- -crop "${w}x${h}+${x}+${y}" +repage "$out"
echo "analysis-screenshot: wrote $out (${w}x${h})"
