#pragma once

#include "midi_mapper_port.h"
#include "system_port_chooser.h"

#include <vector>

// The part of the composition root that differs between platforms: which system ports the
// program tries, in order, and what makes its built-in synthesizer. Each platform has a file of
// its own (platform_sound_linux.cpp, platform_sound_windows.cpp).
namespace PlatformSound {

std::vector<SystemPortChooser::Backend> systemPorts();
// Called when the built-in synthesizer is about to play; the chooser says which server the
// system port joined, for the synthesizer's audio. May make nothing: the program then plays
// through the system port alone.
MidiMapperPort::SynthFactory builtInSynth(const SystemPortChooser &systemPort);

} // namespace PlatformSound
