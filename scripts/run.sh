#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kelvo (arguments go to kelvo, e.g. --db FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kelvo >/dev/null
exec "$root/build/app/kelvo" "$@"
