#!/usr/bin/env bash
# The Debian package as a user gets it, one check per call:
#   package_test.sh build    DEB BUILD VERSION   cpack makes DEB (kelvo_<version>_amd64.deb) from the build
#   package_test.sh contents DEB VERSION         what it installs where, its icons, its control fields
#   package_test.sh lintian  DEB                 lintian finds no error and no warning
#   package_test.sh manual   DEB                 `man kelvo` shows the page, which names every option of --help
#   package_test.sh run      DEB SOURCE BUILD    the unpacked program runs a schedule, plays its sound and serves
#                                                its pages without opening anything in the source or build tree
#                                                (run it on a display of its own: scripts/headless.sh)
set -euo pipefail

fail() {
  echo "package_test: $*" >&2
  exit 1
}

# The package unpacked (dpkg-deb -x) into a fresh staging root outside every tree; prints its path.
unpack() {
  local stage
  stage=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-stage.XXXXXX")
  dpkg-deb -x "$1" "$stage/root"
  echo "$stage"
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

what=${1:?what to check}
shift
case "$what" in
build)
  deb=$1 build=$2 version=$3
  rm -f "$deb"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$(dirname "$deb")" >"$(dirname "$deb")/cpack.log" ||
    { cat "$(dirname "$deb")/cpack.log" >&2; fail "cpack failed"; }
  [ -f "$deb" ] || fail "cpack wrote no $(basename "$deb"): $(ls "$(dirname "$deb")")"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
  ;;

contents)
  deb=$1 version=$2
  stage=$(unpack "$deb")
  trap 'rm -rf "$stage"' EXIT
  root=$stage/root
  triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  for f in usr/bin/kelvo usr/share/kelvo/icon.png usr/share/kelvo/sound_files/bubble_gum.wav \
    usr/share/kelvo/share/viewer.html usr/share/applications/kelvo.desktop \
    usr/share/metainfo/io.github.kelvo.Kelvo.metainfo.xml usr/share/man/man1/kelvo.1.gz \
    usr/share/doc/kelvo/copyright usr/share/doc/kelvo/changelog.gz \
    "usr/lib/$triplet/kelvo/libkelvo_ui.so.0" "usr/lib/$triplet/kelvo/libkelvo_share_server.so" \
    usr/share/icons/hicolor/scalable/apps/kelvo.svg; do
    [ -e "$root/$f" ] || fail "the package has no /$f"
  done
  # Nothing of the build: no development links, no headers, nothing in the public library folder.
  found=$(cd "$root" && find . \( -name '*.so' ! -name 'libkelvo_share_server.so' -o -name '*.h' \
    -o -path "./usr/lib/$triplet/*.so*" ! -path "./usr/lib/$triplet/kelvo/*" \) -print)
  [ -z "$found" ] || fail "files a user does not need: $found"
  # The menu entry's icon is the theme's.
  icon_name=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/kelvo.desktop")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon $icon_name for the menu entry"
  for size in 16 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon_name.png
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x$size" ] || fail "$icon is not $size px"
  done
  readelf -d "$root/usr/bin/kelvo" | grep -q "RUNPATH.*\[\$ORIGIN/../lib/$triplet/kelvo\]" ||
    fail "the program's RUNPATH: $(readelf -d "$root/usr/bin/kelvo" | grep -i path)"
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libtk8.6 libsqlite3-0 libsoup-3.0-0 libsdl2-mixer-2.0-0 libglib2.0-0 libqrencode4 libsystemd0 liblo7; do
    [[ "$depends" == *"$d"* ]] || fail "Depends lacks $d: $depends"
  done
  [ "$("$root/usr/bin/kelvo" --version)" = "kelvo $version" ] || fail "kelvo --version: $("$root/usr/bin/kelvo" --version)"
  ;;

lintian)
  # Run as root (as CI does) lintian says so on its standard error; that is all it says there.
  lintian --fail-on error,warning --pedantic --display-info "$1"
  ;;

manual)
  deb=$1
  stage=$(unpack "$deb")
  trap 'rm -rf "$stage"' EXIT
  root=$stage/root
  page=$(MANPATH="$root/usr/share/man" MANWIDTH=200 man kelvo 2>&1) || fail "man kelvo: $page"
  [[ "$page" == *"kelvo - a timer for presentation schedules"* ]] || fail "man kelvo showed: $page"
  # Every option --help lists, and the version the program prints, are on the page.
  options=$("$root/usr/bin/kelvo" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,')
  [ -n "$options" ] || fail "kelvo --help lists no option"
  for option in $options; do
    grep -qF -- "$option" <<<"$page" || fail "the manual page lacks $option"
  done
  version=$("$root/usr/bin/kelvo" --version)
  grep -qF -- "$version" <<<"$page" || fail "the manual page does not say $version"
  ;;

run)
  deb=$1 source=$(realpath "$2") build=$(realpath "$3")
  stage=$(unpack "$deb")
  kelvo_pid=''
  cleanup() {
    if [ -n "$kelvo_pid" ]; then
      # strace leaves its program running when it is ended: end the program itself (the first pid traced).
      for trace in "$stage"/trace.*; do kill "$(awk 'NR == 1 { print $1 }' "$trace")" 2>/dev/null || true; done
      kill "$kelvo_pid" 2>/dev/null || true
    fi
    rm -rf "$stage"
  }
  trap cleanup EXIT
  root=$stage/root
  triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  case "$stage/" in "$source"/* | "$build"/*) fail "the staging root $stage is inside a tree" ;; esac
  mkdir -p "$stage/home" "$stage/data"
  cd "$stage"  # the start folder: no kelvodb.db there, so the data folder's is used
  db=$stage/data/kelvo/kelvodb.db
  export HOME=$stage/home XDG_DATA_HOME=$stage/data SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$stage/sound.raw

  # As root, the program runs where the source and build trees are empty folders (a mount
  # namespace of its own); everywhere, strace lists every file it names.
  hide=()
  if unshare --mount true 2>/dev/null; then
    hide=(unshare --mount -- sh -c 'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && exec "$@"'
      hide "$build" "$source")
  else
    echo "package_test: no mount namespace here (not root): the trace alone shows what is read"
  fi
  start() {  # trace file
    "${hide[@]}" strace -f -qq -e trace=%file -o "$1" "$root/usr/bin/kelvo" >>"$stage/kelvo.log" 2>&1 &
    kelvo_pid=$!
    wait_for 60 xdotool search --onlyvisible --name '^Kelvo$' || fail "no main window: $(cat "$stage/kelvo.log")"
  }
  keys() {  # window title, keys
    local window=$1
    shift
    xdotool search --sync --onlyvisible --name "^$window\$" windowactivate --sync %1 >/dev/null
    xdotool key --delay 30 "$@"
  }
  quit() {
    keys Kelvo ctrl+q
    local status=0
    wait_for 30 sh -c "! kill -0 $kelvo_pid" || fail "kelvo did not quit"
    wait "$kelvo_pid" || status=$?
    kelvo_pid=''
    [ "$status" -eq 0 ] || fail "kelvo exited with $status: $(cat "$stage/kelvo.log")"
  }

  # The first start makes the database, with its example schedule, in the data folder.
  start "$stage/trace.1"
  quit
  [ -f "$db" ] || fail "the first start made no $db"

  # The alert sound from the first second on (it plays while at most sound_begins_int seconds
  # are left), and sharing on this computer on a free port.
  port=''
  for candidate in $(shuf -i 20000-60000 -n 50); do
    hex=$(printf ':%04X ' "$candidate")
    grep -q "$hex" /proc/net/tcp /proc/net/tcp6 2>/dev/null || { port=$candidate; break; }
  done
  [ -n "$port" ] || fail "no free port found"
  sqlite3 "$db" ".parameter set @port $port" \
    "DELETE FROM settings WHERE settings IN ('enable_sound','sound_begins_int','share_reach','share_port')" \
    "INSERT INTO settings(settings,settings_val) VALUES ('enable_sound','Bubble Gum'),('sound_begins_int','3600'),
       ('share_reach','This computer only'),('share_port',@port)"

  start "$stage/trace.2"
  # The desktop joins the window to the menu entry by its class.
  class=$(xprop -id "$(xdotool search --onlyvisible --name '^Kelvo$' | head -1)" WM_CLASS)
  entry_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/kelvo.desktop")
  [[ "$class" == *"\"$entry_class\""* ]] || fail "the main window's $class, the menu entry's StartupWMClass=$entry_class"
  # The pages come from the installed folder, through the module from the package's library folder.
  for page in viewer.html share.js; do
    wait_for 30 curl -sf -o "$stage/$page" "http://127.0.0.1:$port/$page" || fail "no /$page on port $port"
    cmp "$stage/$page" "$root/usr/share/kelvo/share/$page" || fail "/$page is not the installed file"
  done
  # F5 runs the first event of the example schedule, which has the focus at start-up.
  keys Kelvo F5
  wait_for 30 xdotool search --onlyvisible --name '^Timer$' || fail "no timer window: $(cat "$stage/kelvo.log")"
  wait_for 30 test "$(sqlite3 "$db" 'SELECT title FROM run_state')" = Welcome || fail "no run stored in $db"
  # Not silence: the disk audio driver wrote the mixed samples of the alert sound.
  heard() {
    [ -s "$stage/sound.raw" ] &&
      sox -t raw -r 44100 -e signed -b 16 -c 2 "$stage/sound.raw" -n stat 2>&1 |
      awk '/RMS +amplitude/ { exit !($3 > 0) }'
  }
  wait_for 30 heard || fail "no sound was played: $(cat "$stage/kelvo.log")"
  keys Timer Escape
  quit

  # Only the staging root and the system: nothing named in the source or build tree.
  for trace in "$stage"/trace.*; do
    if grep -F -e "\"$source/" -e "\"$build/" "$trace" >&2; then fail "the installed program named the files above"; fi
  done
  # A call another thread interrupted stands on two lines ("<unfinished ...>", then "<... resumed>"):
  # joined again, so that each call is one line with its result.
  awk '/ <unfinished \.\.\.>$/ { sub(/ <unfinished \.\.\.>$/, ""); held[$1] = $0; next }
       $2 == "<..." { rest = $0; sub(/^[0-9]+ <\.\.\. [a-z0-9_]+ resumed>/, "", rest); print held[$1] rest; delete held[$1]; next }
       { print }' "$stage/trace.2" >"$stage/calls.2"
  grep -qF "\"$root/usr/bin/../lib/$triplet/kelvo/libkelvo_share_server.so\"" "$stage/calls.2" ||
    grep -qF "\"$root/usr/lib/$triplet/kelvo/libkelvo_share_server.so\"" "$stage/calls.2" ||
    fail "the sharing module was not loaded from the package's library folder"
  grep -qF "chdir(\"$root/usr/share/kelvo\")" "$stage/calls.2" || fail "the resources were not read from /usr/share/kelvo"
  grep -qE 'openat\(AT_FDCWD, "sound_files/bubble_gum.wav".* = [0-9]+$' "$stage/calls.2" ||
    fail "the sound was not read from the resource folder"
  ;;

*) fail "unknown check $what" ;;
esac
echo "package_test: $what passed"
