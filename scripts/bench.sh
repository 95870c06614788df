#!/usr/bin/env bash
# Builds with the benchmarks and runs them all; the figures go into bench/README.md.
# Extra arguments go to bench/run_benchmarks.py (for example --presses 100 --runs 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" --test
BUILD_DIR=$build "$root/scripts/build.sh" -DZOLVETRA_BUILD_BENCH=ON
exec python3 "$root/bench/run_benchmarks.py" --build "$build" --readme "$root/bench/README.md" "$@"
