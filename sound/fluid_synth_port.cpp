#include "fluid_synth_port.h"

#include "jack_probe.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <glib.h>
#include <jack/jack.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr int NoteOff = 0x80;
constexpr int NoteOn = 0x90;
constexpr int ControlChange = 0xB0;
constexpr int ProgramChange = 0xC0;
constexpr int AllChannels = -1;
constexpr const char *SoundFontFolder = "/usr/share/sounds/sf2/";
// Loading only the samples of the presets in use keeps start-up short with a large font: the
// whole of a 140 MB font takes a good part of a second to read, the presets of a fresh synth a
// few milliseconds.
constexpr bool LoadSamplesOnDemand = true;
// Long enough for the silenced voices to pass through the driver's buffers before it stops,
// short enough to go unnoticed at exit.
constexpr auto FadeOutTime = std::chrono::milliseconds(40);

void discardFluidLog(int, const char *, void *) {}
void discardJackMessage(const char *) {}
void discardAlsaError(const char *, int, const char *, int, const char *, ...) {}
void discardGlibMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// The synthesizer and the libraries under its drivers all write to stderr by default, and a
// missing server or device is an ordinary state here, not something to report.
void silenceAudioLibraries()
{
    static const bool silenced = [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, discardFluidLog, nullptr);
        jack_set_error_function(discardJackMessage);
        jack_set_info_function(discardJackMessage);
        snd_lib_error_set_handler(discardAlsaError);
        return true;
    }();
    (void)silenced;
}

bool isFile(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Only files that say they are sound fonts are handed to the loader: others would reach the
// loaders for other formats, whose libraries write their complaints to stderr.
bool isSoundFont(const std::string &path)
{
    return isFile(path) && fluid_is_soundfont(path.c_str());
}

// A damaged font that the sound font loader rejects goes on to the loader for other formats,
// which reports through GLib to stderr; its messages are dropped for as long as the load lasts.
bool loadSoundFont(fluid_synth_t *synth, const std::string &path)
{
    const GLogFunc previous = g_log_set_default_handler(discardGlibMessage, nullptr);
    const bool loaded = fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED;
    g_log_set_default_handler(previous, nullptr);
    return loaded;
}

} // namespace

void FluidSynthPort::SettingsDeleter::operator()(fluid_settings_t *settings) const
{
    delete_fluid_settings(settings);
}

void FluidSynthPort::SynthDeleter::operator()(fluid_synth_t *synth) const
{
    delete_fluid_synth(synth);
}

void FluidSynthPort::DriverDeleter::operator()(fluid_audio_driver_t *driver) const
{
    delete_fluid_audio_driver(driver);
}

FluidSynthPort::FluidSynthPort(std::string clientName, std::vector<std::string> soundFonts,
                               std::vector<std::string> audioDrivers)
    : m_clientName(std::move(clientName))
    , m_soundFonts(std::move(soundFonts))
    , m_audioDrivers(std::move(audioDrivers))
{
}

FluidSynthPort::FluidSynthPort(Offline offline, std::vector<std::string> soundFonts)
    : m_soundFonts(std::move(soundFonts))
    , m_offline(true)
    , m_sampleRate(offline.sampleRate)
{
}

FluidSynthPort::~FluidSynthPort()
{
    close();
}

std::vector<std::string> FluidSynthPort::defaultSoundFonts()
{
    const std::string folder = SoundFontFolder;
    return {folder + "default-GM.sf2", folder + "TimGM6mb.sf2", folder + "FluidR3_GM.sf2"};
}

std::vector<std::string> FluidSynthPort::defaultAudioDrivers()
{
    return {"jack", "pulseaudio", "alsa"};
}

std::uint32_t FluidSynthPort::open()
{
    if (isOpen())
        return OpenHandle;
    silenceAudioLibraries();
    // Only a font that is there is worth a synthesizer and an audio device.
    if (findSoundFont().empty())
        return 0;
    if (!createSynth() || (!m_offline && !startAudioDriver())) {
        release();
        return 0;
    }
    for (const std::string &path : m_soundFonts) {
        if (isSoundFont(path) && loadSoundFont(m_synth.get(), path)) {
            m_soundFont = path;
            return OpenHandle;
        }
    }
    release();
    return 0;
}

void FluidSynthPort::send(MidiShortMessage message)
{
    if (!isOpen())
        return;
    const int status = message & 0xFF;
    const int data1 = (message >> 8) & 0x7F;
    const int data2 = (message >> 16) & 0x7F;
    const int channel = status & 0x0F;
    fluid_synth_t *synth = m_synth.get();
    switch (status & 0xF0) {
    case NoteOn:
        if (data2 == 0)
            fluid_synth_noteoff(synth, channel, data1);
        else
            fluid_synth_noteon(synth, channel, data1, data2);
        break;
    case NoteOff:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case ControlChange:
        fluid_synth_cc(synth, channel, data1, data2);
        break;
    case ProgramChange:
        fluid_synth_program_change(synth, channel, data1);
        break;
    default:
        break;
    }
}

void FluidSynthPort::close()
{
    if (!isOpen())
        return;
    fadeOut();
    release();
}

bool FluidSynthPort::render(float *left, float *right, int frames)
{
    if (!isOpen() || m_driver || frames <= 0)
        return false;
    return fluid_synth_write_float(m_synth.get(), frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

std::string FluidSynthPort::findSoundFont() const
{
    for (const std::string &path : m_soundFonts) {
        if (isSoundFont(path))
            return path;
    }
    return {};
}

bool FluidSynthPort::createSynth()
{
    m_settings.reset(new_fluid_settings());
    if (!m_settings)
        return false;
    fluid_settings_t *settings = m_settings.get();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", LoadSamplesOnDemand ? 1 : 0);
    if (m_offline) {
        fluid_settings_setnum(settings, "synth.sample-rate", m_sampleRate);
    } else if (const auto jack = probeJackServer(m_clientName)) {
        m_jackRunning = true;
        fluid_settings_setnum(settings, "synth.sample-rate", jack->sampleRate);
    }
    m_synth.reset(new_fluid_synth(settings));
    return m_synth != nullptr;
}

bool FluidSynthPort::startAudioDriver()
{
    for (const std::string &name : m_audioDrivers) {
        if (tryAudioDriver(name)) {
            m_audioDriver = name;
            return true;
        }
    }
    return false;
}

bool FluidSynthPort::tryAudioDriver(const std::string &name)
{
    fluid_settings_t *settings = m_settings.get();
    if (name == "jack") {
        if (!m_jackRunning)
            return false;
        fluid_settings_setstr(settings, "audio.jack.id", m_clientName.c_str());
        fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    }
    if (fluid_settings_setstr(settings, "audio.driver", name.c_str()) != FLUID_OK)
        return false;
    m_driver.reset(new_fluid_audio_driver(settings, m_synth.get()));
    return m_driver != nullptr;
}

void FluidSynthPort::fadeOut()
{
    fluid_synth_t *synth = m_synth.get();
    fluid_synth_all_notes_off(synth, AllChannels);
    if (m_driver) {
        // The gain reaches the voices as a ramp over one block, so the output falls to silence
        // instead of stopping mid-wave when the driver goes.
        fluid_synth_set_gain(synth, 0.0f);
        std::this_thread::sleep_for(FadeOutTime);
    }
    fluid_synth_all_sounds_off(synth, AllChannels);
}

void FluidSynthPort::release()
{
    m_driver.reset();
    m_synth.reset();
    m_settings.reset();
    m_soundFont.clear();
    m_audioDriver.clear();
    m_jackRunning = false;
}
