#!/usr/bin/env bash
# Exits non-zero, naming each file, when a tracked C++ file is not formatted as .clang-format says.
# Prints nothing and exits 0 when every file is. scripts/format.sh makes the changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "kelvo: clang-format is missing: run scripts/install-deps.sh" >&2
  exit 2
fi
# One clang-format per file, so that each one's status names the file that differs.
differ=$("$root/scripts/cxx-files.sh" |
  xargs -r -d '\n' -P"$(nproc)" -I{} sh -c 'clang-format --dry-run -Werror --style=file "$1" >/dev/null 2>&1 || echo "$1"' _ {} |
  sort)
if [ -n "$differ" ]; then
  count=$(printf '%s\n' "$differ" | wc -l)
  echo "kelvo: $count C++ file(s) are not formatted as .clang-format says:" >&2
  printf '%s\n' "$differ" | sed 's/^/  /' >&2
  echo "kelvo: run scripts/format.sh to format them (clang-format --dry-run FILE shows each change)." >&2
  exit 1
fi
