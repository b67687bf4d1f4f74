#!/usr/bin/env bash
# Installs the Debian packages Kelvo needs to build, run and test.
# Idempotent: packages already present are skipped; runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  tcl-dev tk-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3
  libfmt-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-mixer-dev libglib2.0-dev libxrandr-dev libx11-dev
  libsystemd-dev  # sd-bus: the desktop portal's colour scheme, inside the event loop
  libsoup-3.0-dev libjson-glib-dev libqrencode-dev  # the sharing server and its QR codes
  liblo-dev liblo-tools  # OSC from control surfaces; oscsend and oscdump drive its tests
  chromium  # the browser tests of the shared pages
  xvfb openbox metacity x11-xserver-utils x11-utils xdotool  # metacity: the main window under a second window manager
  dbus dbus-daemon dunst
  sox
  clang-format clang-tidy  # scripts/check-format.sh and scripts/tidy.sh
  x11-apps imagemagick  # xwd and convert: the README's screenshots
  dpkg-dev fakeroot file lintian  # cpack -G DEB (dpkg-shlibdeps) and the package's checks
  desktop-file-utils appstream help2man man-db librsvg2-bin  # the desktop entry, metainfo, man page, icons
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "kelvo: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "kelvo: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
