#!/usr/bin/env bash
# Builds and starts the program. Needs only what building and running need: a build directory
# made here leaves the tests out (./scripts/test.sh turns them on), and only the program is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
configure=()
[ -f "$build/CMakeCache.txt" ] || configure=(-DZOLVETRA_BUILD_TESTS=OFF)
BUILD_DIR=$build BUILD_TARGET=zolvetra "$root/scripts/build.sh" "${configure[@]}"
exec "$build/app/zolvetra"
