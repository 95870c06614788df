#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: CTest's CMAKE_CROSSCOMPILING_EMULATOR.
#   wine-run.sh <program.exe> [arguments]
# The prefix is $WINEPREFIX when set, else one made for the tests under the build folder. The
# Qt and mingw runtime DLLs are found through WINEPATH. Under Wine a QtTest program's standard
# output is lost, so its results are written to a file (-o FILE,txt) and printed from there.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
# A program of the build machine needs no Wine.
[[ $program == *.exe ]] || exec "$program" "$@"
: "${ZOLVETRA_QT_PREFIX:?the cross-built Qt, as build-qt.sh prints it}"
: "${WINEPREFIX:=$(dirname "$program")/wine-test-prefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.zolvetra-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" "$here/wine-prefix.sh" "$WINEPREFIX" offscreen
fi
triple=$(basename "$ZOLVETRA_QT_PREFIX" | sed 's/^qt-[^-]*-//')
gcc_dir=$(ls -d /usr/lib/gcc/"$triple"/*-posix | head -n 1)
export WINEPATH="Z:${ZOLVETRA_QT_PREFIX//\//\\}\\bin;Z:${gcc_dir//\//\\};Z:\\usr\\$triple\\lib"

name=$(basename "$program" .exe)
if [[ $name == tst_* ]]; then
  out=$(mktemp --suffix=.txt "${TMPDIR:-/tmp}/$name.XXXXXX")
  wine "$program" "$@" -o "Z:${out//\//\\},txt"
  status=$?
  cat "$out"
  rm -f "$out"
  exit $status
fi
exec wine "$program" "$@"
