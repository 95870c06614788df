#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
  libfluidsynth-dev libglib2.0-dev fluid-soundfont-gm timgm6mb-soundfont
  fonts-dejavu-core
  xvfb xdotool x11-utils libx11-dev libxtst-dev imagemagick python3
  libbenchmark-dev clang libclang-rt-14-dev
  # A real synthesizer on JACK for the port's tests: Debian's FluidSynth program.
  fluidsynth
  # A headless PipeWire session with PipeWire's libjack, for the JACK tests under PipeWire.
  pipewire
  pipewire-bin
  pipewire-jack
  wireplumber
  dbus-daemon    # the PipeWire test session's own session bus
  x11-xkb-utils  # setxkbmap: the end-to-end test plays under the US and the Russian layouts
  xkb-data       # the keyboard layouts setxkbmap loads
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
