#include "platform_sound.h"

#include "winmm_port.h"

#include <memory>

std::vector<SystemPortChooser::Backend> PlatformSound::systemPorts()
{
    return {[] { return std::make_unique<WinmmPort>(); }};
}

MidiMapperPort::SynthFactory PlatformSound::builtInSynth(const SystemPortChooser &)
{
    // The mapper plays the system's own synthesizer; there is nothing built in to fall back on.
    return {};
}
