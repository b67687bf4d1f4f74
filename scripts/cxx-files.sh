#!/usr/bin/env bash
# Prints the project's own tracked C++ files (*.cpp, *.h), one per line, relative to the top folder.
# The file list of scripts/format.sh and scripts/check-format.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
patterns=()
for folder in tk platform host kelvo_db runtimer quicktimer share app tests bench; do
  patterns+=("$folder/*.cpp" "$folder/*.h")  # git matches these at any depth below the folder
done
git ls-files -- "${patterns[@]}"
