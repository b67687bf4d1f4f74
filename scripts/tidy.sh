#!/usr/bin/env bash
# Runs clang-tidy with the top folder's .clang-tidy over the project's own .cpp files, compiled as
# build/compile_commands.json says, several at a time. Exits non-zero on any finding.
# --with-tests adds the tests' and benchmarks' files (about four times as long).
# KELVO_BUILD_DIR names another build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
folders='tk|platform|host|kelvo_db|runtimer|quicktimer|share|osc|app'
[ "${1:-}" = --with-tests ] && folders="$folders|tests|bench"
if ! command -v clang-tidy >/dev/null; then
  echo "kelvo: clang-tidy is missing: run scripts/install-deps.sh" >&2
  exit 2
fi

if [ ! -f "$build/compile_commands.json" ]; then
  echo "kelvo: $build/compile_commands.json is missing: configure first (cmake -S . -B build)" >&2
  exit 2
fi
files=$(grep -o '"file": "[^"]*\.cpp"' "$build/compile_commands.json" | sed 's/^"file": "//; s/"$//' |
  grep -E "^$root/($folders)/" | sort -u)
if [ -z "$files" ]; then
  echo "kelvo: $build/compile_commands.json names none of the project's .cpp files" >&2
  exit 2
fi

# Each file's findings are printed in one piece, so parallel runs do not interleave.
one_file='out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) ||
  { printf "%s\n" "$out" | grep -v -E "^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$"; exit 1; }'
if ! printf '%s\n' "$files" | xargs -r -d '\n' -P"$(nproc)" -n1 sh -c "$one_file" "$build"; then
  echo "kelvo: clang-tidy found faults (above); the checks and why are in .clang-tidy." >&2
  echo "kelvo: fix the code; a finding that is wrong takes a NOLINT(check-name) comment saying why." >&2
  exit 1
fi
