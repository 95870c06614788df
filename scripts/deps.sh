#!/usr/bin/env bash
# Installs the Debian packages that are missing, one list for building and running the program
# and, with --test, a second one for the tests, benchmarks and fuzzing on top.
#   scripts/deps.sh          what ./scripts/run.sh needs
#   scripts/deps.sh --test   that and what ./scripts/test.sh needs
#   scripts/deps.sh --windows  what the Windows build, package and tests under Wine need
# One package a line, each with what it is for.
set -euo pipefail

packages=(
  build-essential            # compiler and make
  cmake                      # the build
  pkg-config                 # finds the sound libraries
  qt6-base-dev               # Qt Widgets (and QtTest)
  qt6-svg-dev                # Qt SVG, for the pictures
  libqt6svg6                 # Qt SVG at run time
  qt6-qpa-plugins            # more Qt platform plugins (X11 comes with Qt's GUI library)
  libgl-dev                  # Qt's CMake files look for OpenGL
  libasound2-dev             # ALSA sequencer
  libjack-jackd2-dev         # JACK client library
  libfluidsynth-dev          # the built-in synthesizer's headers
  libfluidsynth3             # the built-in synthesizer, loaded at run time
  libglib2.0-dev             # FluidSynth's headers include GLib
  fluid-soundfont-gm         # General MIDI sound font for the built-in synthesizer
  timgm6mb-soundfont         # smaller General MIDI sound font
  fonts-dejavu-core          # bold sans face with Cyrillic for the captions
  libxcb1-dev                # the X11 event types, to see the window destroyed from outside
  libxcb-xkb-dev             # asks the X server to repeat a held key as presses alone
)

test_packages=(
  python3                    # the end-to-end harness
  jackd2                     # private JACK servers for the tests
  xvfb                       # private X server for the window tests
  xdotool                    # moves and clicks windows under Xvfb
  x11-utils                  # xwininfo and xprop, to look at windows under Xvfb
  libx11-dev                 # the end-to-end harness loads libX11, the key repeat test links it
  libxtst-dev                # the end-to-end harness and the key repeat test play through XTEST
  imagemagick                # reads screenshots
  libbenchmark-dev           # benchmarks
  librtmidi-dev              # the benchmarks' bare MIDI senders, the baseline of the ports
  clang                      # fuzz targets
  libclang-rt-14-dev         # libFuzzer and the sanitizer runtimes for clang
  desktop-file-utils         # desktop-file-validate, for the installed desktop entry
  appstream                  # appstreamcli, for the installed AppStream metadata
  debhelper                  # builds the Debian package
  lintian                    # checks the Debian package
  x11-xkb-utils              # setxkbmap: the end-to-end test plays under the US and the Russian layouts
  xkb-data                   # the keyboard layouts setxkbmap loads
  qemu-system-x86            # the guest with a real ALSA sequencer (e2e/vm)
  busybox-static             # the guest's initramfs: its shell and tools
  cpio                       # packs the guest's initramfs
  kmod                       # the guest kernel's module index (depmod)
  alsa-utils                 # the sequencer's own tools, run inside the guest from the shared root
  fluidsynth                 # Debian's FluidSynth program: a real synthesizer for the port tests
  pipewire                   # a headless PipeWire session for the JACK tests under PipeWire
  pipewire-bin               # pw-jack and PipeWire's tools
  pipewire-jack              # PipeWire's libjack
  wireplumber                # the PipeWire session's manager
  dbus-daemon                # the PipeWire test session's own session bus
)

windows_packages=(
  g++-mingw-w64-x86-64-posix # the cross compiler for 64-bit Windows, with std::thread
  gcc-mingw-w64-x86-64-posix # its C compiler, for Qt's bundled libraries
  dpkg-dev                   # apt-get source unpacks Qt's source with dpkg-source
  wine                       # runs the Windows programs and tests
  wine64                     # the 64-bit loader
  nsis                       # makensis, the installer
  zip                        # the portable archive
  imagemagick                # the icon file from the rendered pictures
  xvfb                       # a private X server for the window under Wine
)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  --windows) packages+=("${windows_packages[@]}") ;;
  *) echo "usage: $0 [--test|--windows]" >&2; exit 2 ;;
esac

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
