#!/usr/bin/env bash
# Lays out the Windows program with everything it loads and packs it twice: a portable zip and
# an NSIS installer, both in <build>/dist.
#   scripts/windows/package.sh <build folder> <Qt prefix from build-qt.sh>
# No windeployqt here (Debian has no qttools source to build it from): the DLLs are found by
# walking the import tables from the .exe and the plugins it loads, over Qt's own and the
# mingw runtime's folders; Windows' own DLLs are not found there and so stay out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
qt=$2
triple=$(basename "$qt" | sed 's/^qt-[^-]*-//')
objdump=$triple-objdump
gcc_dir=$(ls -d /usr/lib/gcc/"$triple"/*-posix | head -n 1)
search=("$qt/bin" "$gcc_dir" "/usr/$triple/lib")
version=$(sed -n "s/^project(Zolvetra VERSION \([0-9]*\.[0-9]*\).*/\1/p" "$root/CMakeLists.txt")
case $triple in x86_64-*) bits=win64 target=amd64-unicode ;; *) bits=win32 target=x86-unicode ;; esac
name=zolvetra-$version-$bits
dist=$build/dist
stage=$dist/$name
rm -rf "$dist"
mkdir -p "$stage/platforms" "$stage/styles"

# Qt for Windows gathers every program of the build in its top folder.
cp "$build/zolvetra.exe" "$stage/"
# The windows platform plugin, and the native style the program's own style draws over.
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

declare -A seen=()
pending=("$stage/zolvetra.exe" "$stage/platforms/qwindows.dll" "$stage/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${search[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$stage/"
        pending+=("$stage/$dll")
        break
      fi
    done
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
"$triple-strip" --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll "$stage/zolvetra.exe"
cp "$root/README.md" "$stage/README.txt"

(cd "$dist" && zip -qr9 "$name.zip" "$name")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$dist/$name-setup.exe" -DTARGET=$target \
  -DTITLE=Zolvetra "$root/app/windows/installer.nsi"
ls -l "$dist"/*.zip "$dist"/*.exe
