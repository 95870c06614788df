#!/usr/bin/env bash
# Builds Qt's base module (Core, Gui, Widgets, Test and the windows platform plugin) for
# Windows from Debian's qt6-base source, into a cache folder outside the build tree keyed by
# Qt version and target, and prints that folder. Debian ships no Qt for mingw; its source
# package is the same release as the host Qt, which the cross build needs for moc, rcc and uic.
#   scripts/windows/build-qt.sh [x86_64|i686]
# The cache is ${ZOLVETRA_CACHE:-~/.cache/zolvetra}; a finished build there is reused as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:-x86_64}
triple=$arch-w64-mingw32
"$root/scripts/deps.sh" --windows >&2
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# The 32-bit compiler only when it is asked for (deps.sh lists the 64-bit one).
if ! command -v "$triple-g++-posix" >/dev/null; then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "g++-mingw-w64-${arch//_/-}-posix" "gcc-mingw-w64-${arch//_/-}-posix" >&2
fi

version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//')
cache=${ZOLVETRA_CACHE:-$HOME/.cache/zolvetra}
prefix=$cache/qt-$version-$triple
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# apt-get source needs deb-src entries; mirror the archive's deb entries once.
src_list=/etc/apt/sources.list.d/zolvetra-deb-src.sources
if ! apt-get source --print-uris "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >/dev/null 2>&1; then
  sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources \
    | sed 's/^Types:.*/Types: deb-src/' | "${sudo[@]}" tee "$src_list" >/dev/null
  "${sudo[@]}" apt-get update -q >&2
fi

work=$cache/work-qt-$version-$triple
rm -rf "$work"
mkdir -p "$work"
cd "$work"
apt-get source --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >&2
dpkg-source --no-check -x qt6-base_*.dsc src >&2

mkdir build
cd build
jobs=${ZOLVETRA_QT_JOBS:-$(nproc)}
../src/configure -prefix "$prefix" -release -nomake tests -nomake examples \
  -qt-host-path /usr -xplatform win32-g++ -device-option CROSS_COMPILE="$triple-" \
  -no-pkg-config -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
  -no-feature-sql -no-feature-network -no-feature-tabletevent -no-dbus -no-opengl \
  -no-feature-printsupport -- \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
cmake --build . --parallel "$jobs" >&2
cmake --install . >&2
touch "$prefix/.complete"
cd /
rm -rf "$work"
echo "$prefix"
