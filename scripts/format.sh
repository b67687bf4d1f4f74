#!/usr/bin/env bash
# Formats every tracked C++ file in place with clang-format and the top folder's .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "kelvo: clang-format is missing: run scripts/install-deps.sh" >&2
  exit 2
fi
"$root/scripts/cxx-files.sh" | xargs -r -d '\n' -P"$(nproc)" -n16 clang-format -i --style=file
