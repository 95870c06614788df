#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer, LeakSanitizer and UBSan into
# build-asan/ (or $ASAN_BUILD_DIR) and runs the tests there; any report fails its test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
start=$SECONDS
BUILD_DIR="$build" "$root/scripts/build.sh" -DZOLVETRA_SANITIZE=ON
# The exit loop counts crashes over hundreds of JACK client processes and runs in the normal build;
# under the sanitizers about one of those processes in a few hundred stalls for over a minute
# inside the test harness, which the loop would report as a hung exit of the program.
# The guest tests (label guest) run in the normal build only: software emulation is already 20 to
# 40 times slower than the host, and the sanitizers' slowdown on top would take them past CI's time.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -E '^tst_exit_loop$' -LE '^guest$'
echo "sanitizer build and tests: $((SECONDS - start)) s with -j$(nproc)"
