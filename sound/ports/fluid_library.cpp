#include "fluid_library.h"

#include <dlfcn.h>

namespace {

constexpr const char *LibraryName = "libfluidsynth.so.3";

template<typename Function>
bool resolve(void *library, const char *name, Function &function)
{
    // dlsym on the library's handle also finds the symbols of the libraries it depends on.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

const FluidLibrary *FluidLibrary::instance()
{
    static const FluidLibrary *const loaded = [] () -> const FluidLibrary * {
        static FluidLibrary library;
        return library.load() ? &library : nullptr;
    }();
    return loaded;
}

bool FluidLibrary::load()
{
    void *library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    const bool complete = resolve(library, "fluid_set_log_function", setLogFunction)
        && resolve(library, "fluid_is_soundfont", isSoundFont)
        && resolve(library, "new_fluid_settings", newSettings)
        && resolve(library, "delete_fluid_settings", deleteSettings)
        && resolve(library, "fluid_settings_setint", settingsSetInt)
        && resolve(library, "fluid_settings_setnum", settingsSetNum)
        && resolve(library, "fluid_settings_setstr", settingsSetStr)
        && resolve(library, "new_fluid_synth", newSynth)
        && resolve(library, "delete_fluid_synth", deleteSynth)
        && resolve(library, "fluid_synth_sfload", sfload)
        && resolve(library, "fluid_synth_noteon", noteOn)
        && resolve(library, "fluid_synth_noteoff", noteOff)
        && resolve(library, "fluid_synth_cc", controlChange)
        && resolve(library, "fluid_synth_program_change", programChange)
        && resolve(library, "fluid_synth_all_notes_off", allNotesOff)
        && resolve(library, "fluid_synth_all_sounds_off", allSoundsOff)
        && resolve(library, "fluid_synth_set_gain", setGain)
        && resolve(library, "fluid_synth_write_float", writeFloat)
        && resolve(library, "fluid_synth_get_active_voice_count", activeVoiceCount)
        && resolve(library, "new_fluid_audio_driver", newAudioDriver)
        && resolve(library, "delete_fluid_audio_driver", deleteAudioDriver)
        && resolve(library, "g_log_set_default_handler", setGlibDefaultHandler);
    // A library without one of these is not one this program can drive; it stays mapped, as
    // unloading a library that may have started threads is not safe.
    return complete;
}
