#!/usr/bin/env bash
# Runs a command on a private virtual display: Xvfb (two monitors side by side), the
# openbox window manager and a private D-Bus session bus, all stopped again afterwards.
# KELVO_SCREEN sets the X screen (default 3360x1080x24: a 1920x1080 main monitor with a
# 1440x900 one to its right).
# KELVO_MONITORS gives any other monitor layout instead, e.g. "1366x768+0+0 1920x1080+1366+0":
# the first is the primary one ("MAIN"), the others are "EXT", "EXT2", ...; the X screen is then
# as large as their union unless KELVO_SCREEN says otherwise. KELVO_DPI gives their millimetres
# another resolution than 96 dpi (192 for a HiDPI laptop).
# KELVO_WM names the window manager: openbox (the default) or metacity.
set -euo pipefail

monitors=${KELVO_MONITORS:-}
if [ -n "$monitors" ] && [ -z "${KELVO_SCREEN:-}" ]; then
  KELVO_SCREEN=$(for m in $monitors; do echo "$m"; done |
    awk -F'[x+]' '{ if ($1 + $3 > w) w = $1 + $3; if ($2 + $4 > h) h = $2 + $4 } END { print w "x" h "x24" }')
fi
screen=${KELVO_SCREEN:-3360x1080x24}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-headless.XXXXXX")
xvfb_pid='' wm_pid=''

cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the given descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "headless: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

width=${screen%%x*}
if [ -n "$monitors" ]; then
  i=0 dpi=${KELVO_DPI:-96}
  for m in $monitors; do
    IFS='x+' read -r mw mh mx my <<<"$m"
    # Physical sizes at about 96 dpi (KELVO_DPI for another); the primary monitor takes the
    # screen's only output.
    if [ "$i" -eq 0 ]; then name='*MAIN' output=screen; elif [ "$i" -eq 1 ]; then name=EXT output=none
    else name="EXT$i" output=none; fi
    xrandr --setmonitor "$name" "$mw/$((mw * 254 / (dpi * 10)))x$mh/$((mh * 254 / (dpi * 10)))+$mx+$my" "$output" >/dev/null
    i=$((i + 1))
  done
elif [ "$width" -gt 1920 ]; then
  xrandr --setmonitor '*MAIN' 1920/510x1080/290+0+0 screen >/dev/null
  xrandr --setmonitor EXT "$((width - 1920))/380x900/240+1920+0" none >/dev/null
fi

case ${KELVO_WM:-openbox} in
  openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
  metacity) metacity --compositor=none >"$work/wm.log" 2>&1 & ;;
  *) echo "headless: unknown window manager ${KELVO_WM}" >&2; exit 2 ;;
esac
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
