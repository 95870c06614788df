#!/usr/bin/env bash
# The whole Windows part, from the Linux side: Qt for mingw (built into the cache when missing),
# the cross build, the tests under Wine, the portable zip and the installer, which is installed
# silently under Wine on a private X server, started, closed and uninstalled, leaving nothing.
#   scripts/windows/test.sh [x86_64|i686]
# Prints the time of each step. Wine is not Windows: what differs is said in README.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-x86_64}
build=${BUILD_DIR:-$root/build-windows}
here=$root/scripts/windows
"$root/scripts/deps.sh" --windows

step_start=0
step() { step_start=$(date +%s%N); echo "== $*"; }
took() {
  local ms=$((($(date +%s%N) - step_start) / 1000000))
  printf '== %s: %d.%d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100))
}

step "Qt for $arch-w64-mingw32"
qt=$("$here/build-qt.sh" "$arch")
took "Qt"

step "cross build"
BUILD_DIR=$build "$here/build.sh" "$arch"
took "build"

# Each run makes its prefixes anew: what an earlier run left in them cannot pass for this one's.
wine_dir=$build/wine
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

step "tests under Wine"
"$here/wine-prefix.sh" "$wine_dir/tests" offscreen
WINEPREFIX=$wine_dir/tests ctest --test-dir "$build" --output-on-failure -j4
WINEPREFIX=$wine_dir/tests wineserver -k || true
took "tests"

step "packages"
"$here/package.sh" "$build" "$qt"
took "packages"

step "installer under Wine"
"$here/wine-prefix.sh" "$wine_dir/desktop"
WINEPREFIX=$wine_dir/desktop python3 "$here/check_installer.py" \
  --dist "$build/dist" --artifacts "$build/artifacts"
WINEPREFIX=$wine_dir/desktop wineserver -k || true
took "installer"

# The end-to-end run in the QEMU guest, on request (ZOLVETRA_WINDOWS_GUEST=1): it needs the
# Linux build's capture client and key-table helper, and takes a few minutes.
if [ "${ZOLVETRA_WINDOWS_GUEST:-0}" = 1 ]; then
  linux_build=${ZOLVETRA_LINUX_BUILD:-$root/build}
  step "the program under Wine in the guest, on the ALSA sequencer"
  status=0
  python3 "$here/check_guest.py" --app "$(ls -d "$build"/dist/zolvetra-*/)zolvetra.exe" \
    --prefix "$wine_dir/desktop" --linux-build "$linux_build" --work "$build/guest" || status=$?
  # 77: no guest can run here, or the Linux build is not there; said above.
  [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
  took "guest"
fi
