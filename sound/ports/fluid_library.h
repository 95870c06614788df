#pragma once

#include <fluidsynth.h>
#include <glib.h>

// FluidSynth, loaded at run time. Linking it would map some forty more shared libraries into
// every start of the program, most of them for drivers and file formats that are never used, and
// most starts never play the built-in synthesizer at all. The library is opened at the first
// call of instance(), from whichever thread needs it first, and stays loaded for the process's
// life: its drivers' threads and GLib's state do not survive an unload.
class FluidLibrary
{
public:
    // The loaded library, or nullptr when libfluidsynth.so.3 (or one of the few functions used
    // here) is not there: the built-in synthesizer is then simply unavailable.
    static const FluidLibrary *instance();

    decltype(&::fluid_set_log_function) setLogFunction = nullptr;
    decltype(&::fluid_is_soundfont) isSoundFont = nullptr;
    decltype(&::new_fluid_settings) newSettings = nullptr;
    decltype(&::delete_fluid_settings) deleteSettings = nullptr;
    decltype(&::fluid_settings_setint) settingsSetInt = nullptr;
    decltype(&::fluid_settings_setnum) settingsSetNum = nullptr;
    decltype(&::fluid_settings_setstr) settingsSetStr = nullptr;
    decltype(&::new_fluid_synth) newSynth = nullptr;
    decltype(&::delete_fluid_synth) deleteSynth = nullptr;
    decltype(&::fluid_synth_sfload) sfload = nullptr;
    decltype(&::fluid_synth_noteon) noteOn = nullptr;
    decltype(&::fluid_synth_noteoff) noteOff = nullptr;
    decltype(&::fluid_synth_cc) controlChange = nullptr;
    decltype(&::fluid_synth_program_change) programChange = nullptr;
    decltype(&::fluid_synth_all_notes_off) allNotesOff = nullptr;
    decltype(&::fluid_synth_all_sounds_off) allSoundsOff = nullptr;
    decltype(&::fluid_synth_set_gain) setGain = nullptr;
    decltype(&::fluid_synth_write_float) writeFloat = nullptr;
    decltype(&::fluid_synth_get_active_voice_count) activeVoiceCount = nullptr;
    decltype(&::new_fluid_audio_driver) newAudioDriver = nullptr;
    decltype(&::delete_fluid_audio_driver) deleteAudioDriver = nullptr;
    // GLib comes with FluidSynth; its default log handler is the one FluidSynth's other file
    // loaders write through.
    decltype(&::g_log_set_default_handler) setGlibDefaultHandler = nullptr;

private:
    FluidLibrary() = default;
    bool load();
};
