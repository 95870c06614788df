#!/usr/bin/env bash
# Builds and runs every test: the normal build, the Debian package (built, checked with lintian,
# installed, started and purged), the same tests under the sanitizers, then a bounded run of
# each fuzz target. Installs the test tools first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/deps.sh" --test
BUILD_DIR=$build "$root/scripts/build.sh" -DZOLVETRA_BUILD_TESTS=ON
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
"$root/scripts/deb.sh"
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
