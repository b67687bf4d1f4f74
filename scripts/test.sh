#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and runs clang-tidy, then runs every test
# headless: first the normal build, then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer.
# KELVO_SKIP_SANITIZERS=1 skips the second run (for a quick local check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"

echo "== format check (clang-format, .clang-format)"
if ! "$root/scripts/check-format.sh"; then
  echo "kelvo: the format check failed: run scripts/format.sh and commit the result." >&2
  exit 1
fi
echo "== clang-tidy (the checks in .clang-tidy) over the project's own sources"
if ! "$root/scripts/tidy.sh"; then
  echo "kelvo: clang-tidy failed: fix each finding above (scripts/tidy.sh runs it again)." >&2
  exit 1
fi

echo "== the tests"
"$root/scripts/headless.sh" ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600

[ "${KELVO_SKIP_SANITIZERS:-0}" = 1 ] && exit 0

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_SANITIZE=ON \
      -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-sanitize" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/headless.sh" ctest --test-dir "$root/build-sanitize" --output-on-failure -j"$jobs" --timeout 900
