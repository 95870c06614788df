#!/usr/bin/env bash
# Builds the Debian package and checks it: from a copy of the tree (the tree itself stays
# clean), with dpkg-buildpackage -b -us -uc; lintian errors fail. Then, unless --build-only is
# given, installs the package with apt-get, starts the installed program under Xvfb, and purges
# the package again, checking that it leaves no file behind. The package, the build log and the
# lintian report land in build-deb/ (or $DEB_DIR); $DEB_JOBS sets the parallel jobs of the
# package build (all processors by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${DEB_DIR:-$root/build-deb}
install=1
case "${1:-}" in
  "") ;;
  --build-only) install=0 ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# Other builds on this machine may be installing packages at the same time.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)

if [ "$install" -eq 1 ]; then
  # Starting the installed program needs the test tools (Xvfb and the checker's helpers).
  "$root/scripts/deps.sh" --test
elif ! command -v dpkg-checkbuilddeps >/dev/null || ! command -v lintian >/dev/null ||
     ! (cd "$root" && dpkg-checkbuilddeps) 2>/dev/null; then
  # Only what the package's Build-Depends name, the packaging tools and lintian.
  echo "Installing the package's build dependencies and lintian"
  "${apt[@]}" update
  "${apt[@]}" install --no-install-recommends build-essential dpkg-dev lintian
  "${apt[@]}" build-dep --no-install-recommends "$root"
fi
start=$SECONDS

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/zolvetra-$version"
mkdir "$src"
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude=./.cache -cf - . | tar -C "$src" -xf -

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$src" && dpkg-buildpackage -b -us -uc -j"${DEB_JOBS:-$(nproc)}") >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log"
  echo "package build failed; the whole log is in $out/build.log" >&2
  exit 1
fi
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
deb="$out/zolvetra_${version}_${arch}.deb"
echo "built $(basename "$deb") in $((SECONDS - start)) s"

status=0
lintian --fail-on error --display-info --pedantic "$out"/*.changes >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
if [ "$status" -ne 0 ]; then
  echo "lintian reports errors (status $status)" >&2
  exit 1
fi
[ "$install" -eq 1 ] || exit 0

# One install, start and purge at a time on this machine: other trees may be checking theirs.
exec 9>/tmp/zolvetra-deb-install.lock
flock 9
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')
"${apt[@]}" install "$deb" >"$out/install.log" 2>&1 || { cat "$out/install.log"; exit 1; }
python3 "$root/tests/check_installed_program.py" --program /usr/bin/zolvetra
"${apt[@]}" purge zolvetra >"$out/purge.log" 2>&1 || { cat "$out/purge.log"; exit 1; }
if dpkg-query -W -f='${Status}\n' zolvetra 2>/dev/null | grep -q 'installed'; then
  echo "zolvetra is still installed after the purge" >&2
  exit 1
fi
left=()
while IFS= read -r f; do
  [ -e "$f" ] && left+=("$f")
done <<<"$files"
if [ ${#left[@]} -ne 0 ]; then
  echo "left behind after the purge: ${left[*]}" >&2
  exit 1
fi
echo "package installed, started, purged cleanly; $((SECONDS - start)) s in all"
