#!/usr/bin/env bash
# Makes a Wine prefix for the Windows programs, once: wine-prefix.sh <folder> [offscreen]
# With "offscreen", Qt programs in it draw off screen (the test programs): Wine passes no QT_*
# variable from the Linux side, so the variable goes into the prefix's registry instead.
# Wine's Mono and Gecko are not installed (no .NET or HTML here), which saves their prompts.
set -euo pipefail
prefix=$(realpath -m "$1")
mode=${2:-}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/.zolvetra-ready" ] && exit 0
mkdir -p "$prefix"
wineboot --init >/dev/null 2>&1
if [ "$mode" = offscreen ]; then
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
fi
wineserver --wait
touch "$prefix/.zolvetra-ready"
