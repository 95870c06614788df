#!/bin/sh
# The guest itself: a real sequencer with its kernel clients, the dummy card's playback PCM, and
# the host's programs runnable from the shared root.
set -eu
test -c /dev/snd/seq
aconnect -l | grep -q "'Midi Through'"
test -c /dev/snd/pcmC0D0p
grep -q Dummy /proc/asound/cards
for tool in Xvfb aseqdump aplay python3; do
    command -v "$tool" >/dev/null
done
echo "sequencer and dummy card ready on $(uname -r)"
