/*
 * Supplies factories that make the ALSA port, then the JACK one, and the FluidSynth synthesizer,
 * each only when called.
 */
#include "platform_sound.h"

#include "alsa_port.h"
#include "fluid_synth_port.h"
#include "jack_port.h"

#include <memory>

std::vector<SystemPortChooser::Backend> PlatformSound::systemPorts()
{
    return {
        [] { return std::make_unique<AlsaPort>(ZOLVETRA_TITLE); },
        [] { return std::make_unique<JackPort>(ZOLVETRA_TITLE); },
    };
}

MidiMapperPort::SynthFactory PlatformSound::builtInSynth(const SystemPortChooser &systemPort)
{
    // Captured by reference: the chooser must outlive this factory, and its sample rate is read at
    // the call.
    return [&systemPort] {
        return std::make_unique<FluidSynthPort>(FluidSynthPort::Live {
            ZOLVETRA_TITLE " Synth", systemPort.audioSampleRate()});
    };
}
