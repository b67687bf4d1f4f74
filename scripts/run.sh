#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvo (arguments go to kelvo, e.g. --db FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
echo "kelvo: configuring the build in $root/build" >&2
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's own progress lines ("[ 42%] Building ..."): the first build takes a few minutes.
echo "kelvo: building (the first build takes a few minutes)" >&2
cmake --build "$root/build" -j"$(nproc)" --target kelvo
echo "kelvo: starting $root/build/app/kelvo" >&2
exec "$root/build/app/kelvo" "$@"
