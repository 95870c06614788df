#!/bin/sh
# The capture client against the kernel's own virtual MIDI card: raw bytes written to the card's
# rawmidi device reach the capture through the sequencer and must come out as the same bytes,
# a note-on with velocity 0 included; connecting and disconnecting shows up as announce lines.
# usage: alsa_capture_check.sh <zolvetra-alsa-capture>
set -eu
capture=$1
out=${ZOLVETRA_RESULT_DIR:-/tmp}/capture.txt
"$capture" --name check-capture --type app >"$out" &
pid=$!
deadline=$(( $(date +%s) + 60 ))
until grep -q '^READY' "$out"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "no READY"; exit 1; }
    sleep 0.1
done
address=$(sed -n 's/^READY //p' "$out")
virmidi=$(aconnect -l | sed -n "s/^client \([0-9]*\): 'Virtual Raw MIDI.*/\1/p" | head -n1)
rawmidi=$(ls /dev/snd/midiC*D0 | head -n1)
aconnect "$virmidi:0" "$address"
printf '\235\074\144\235\074\000\315\000\275\012\100\335\177\355\000\100\360\001\002\367' >"$rawmidi"
expected="9D 3C 64|9D 3C 00|CD 00|BD 0A 40|DD 7F|ED 00 40|F0 01 02 F7"
deadline=$(( $(date +%s) + 60 ))
until [ "$(grep -c ' MIDI ' "$out")" -ge 7 ]; do
    [ "$(date +%s)" -lt "$deadline" ] || break
    sleep 0.1
done
aconnect -d "$virmidi:0" "$address"
sleep 1
kill -TERM "$pid"
wait "$pid"
cat "$out"
got=$(sed -n 's/^[0-9]* MIDI [0-9:]* //p' "$out" | paste -sd'|')
[ "$got" = "$expected" ] || { echo "MIDI bytes: got '$got', expected '$expected'"; exit 1; }
grep -q "SUBSCRIBED $virmidi:0 $address" "$out" || { echo "no SUBSCRIBED line"; exit 1; }
grep -q "UNSUBSCRIBED $virmidi:0 $address" "$out" || { echo "no UNSUBSCRIBED line"; exit 1; }
echo "capture check passed"
