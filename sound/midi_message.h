#pragma once

#include <cstdint>

// The packed short message: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23.
// Piano1::pack() builds the program's own; everything else reads them through the names below.
using MidiShortMessage = std::uint32_t;

// The MIDI words the program speaks, and how to read them out of a packed message: one place
// for every backend, the sound module and the tests, so that none keeps its own constants.
namespace Midi {

constexpr int ChannelCount = 16;
constexpr int NoteCount = 128;

// Status kinds: the high nibble of the status byte; the low nibble is the channel.
constexpr int NoteOff = 0x80;
constexpr int NoteOn = 0x90;
constexpr int PolyPressure = 0xA0;
constexpr int ControlChange = 0xB0;
constexpr int ProgramChange = 0xC0;
constexpr int ChannelPressure = 0xD0;
constexpr int PitchBend = 0xE0;

// Controllers.
constexpr int PanController = 10;
// Cuts every voice of a channel at once, release tails included.
constexpr int AllSoundOff = 120;

constexpr int status(MidiShortMessage message) { return static_cast<int>(message & 0xFF); }
constexpr int kind(MidiShortMessage message) { return static_cast<int>(message & 0xF0); }
constexpr int channel(MidiShortMessage message) { return static_cast<int>(message & 0x0F); }
constexpr int data1(MidiShortMessage message) { return static_cast<int>((message >> 8) & 0x7F); }
constexpr int data2(MidiShortMessage message) { return static_cast<int>((message >> 16) & 0x7F); }

// Byte 0 (the status), 1 or 2 (the data) exactly as packed, high bit included: for a port that
// copies the bytes onto the wire rather than reading their values.
constexpr std::uint8_t byte(MidiShortMessage message, int index)
{
    return static_cast<std::uint8_t>(message >> (8 * index));
}

// How many bytes the message takes on the wire: a program change and channel pressure carry one
// data byte, every other channel message two.
constexpr int length(MidiShortMessage message)
{
    return kind(message) == ProgramChange || kind(message) == ChannelPressure ? 2 : 3;
}

// A note-on with a velocity: a key struck.
constexpr bool isStrike(MidiShortMessage message)
{
    return kind(message) == NoteOn && data2(message) != 0;
}

// A note-on at velocity 0, as the program sends them, or a note-off: a key let go.
constexpr bool isRelease(MidiShortMessage message)
{
    return (kind(message) == NoteOn && data2(message) == 0) || kind(message) == NoteOff;
}

// The release the program sends everywhere: a note-on at velocity 0.
constexpr MidiShortMessage release(int channel, int note)
{
    return static_cast<MidiShortMessage>(NoteOn + channel + 256 * note);
}

constexpr MidiShortMessage allSoundOff(int channel)
{
    return static_cast<MidiShortMessage>(ControlChange + channel + 256 * AllSoundOff);
}

} // namespace Midi
