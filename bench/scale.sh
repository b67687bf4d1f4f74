#!/usr/bin/env bash
# The figures for years of history: writes a store of 200 schedules, 4,000 events and 100,000
# analysis records, then times start-up and memory against a bare wish (on a new file and on that
# store), the main window's views on it and the forecast of a 200-event schedule. Run from the
# source folder after `cmake --build build --target bench`, for example:
# scripts/headless.sh bench/scale.sh
set -euo pipefail
build=${1:-build}
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/scale_bench" write "$work/big.db"
# A first opening makes the indexes: start-up is timed on the file as it is from then on.
"$build/bench/scale_bench" "$work/big.db"
"$build/bench/forecast_bench" "$work/big.db"
echo "start-up on a new file:"
bench/startup.sh "$build/app/kelvo" "$runs"
echo "start-up on the store of 100,000 records:"
bench/startup.sh "$build/app/kelvo" "$runs" "$work/big.db"
