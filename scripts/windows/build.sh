#!/usr/bin/env bash
# Cross-builds the Windows program and its tests into build-windows/ (or $BUILD_DIR), first
# building Qt for mingw into the cache when it is not there yet (scripts/windows/build-qt.sh).
#   scripts/windows/build.sh [x86_64|i686] [CMake arguments]
# The tests then run under Wine with `ctest --test-dir build-windows` (scripts/windows/test.sh
# does that and the packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=x86_64
case "${1:-}" in x86_64|i686) arch=$1; shift ;; esac
qt=$("$root/scripts/windows/build-qt.sh" "$arch")
build=${BUILD_DIR:-$root/build-windows}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DZOLVETRA_BUILD_TESTS=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR="env;ZOLVETRA_QT_PREFIX=$qt;$root/scripts/windows/wine-run.sh" \
  "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
