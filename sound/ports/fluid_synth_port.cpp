#include "fluid_synth_port.h"

#include "fluid_library.h"
#include "midi_message.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace {

constexpr std::uint32_t OpenHandle = 1;
constexpr int AllChannels = -1;
constexpr const char *SoundFontFolder = "/usr/share/sounds/sf2/";
// Loading only the samples of the presets in use keeps the load short with a large font: the
// whole of a 140 MB font takes a good part of a second to read, the presets of a fresh synth a
// few milliseconds.
constexpr bool LoadSamplesOnDemand = true;
// Long enough for the silenced voices to pass through the driver's buffers before it stops,
// short enough to go unnoticed at exit.
constexpr auto FadeOutTime = std::chrono::milliseconds(40);
// Far more than anyone can play while a font loads; only a loader that never finishes reaches it.
constexpr std::size_t MaxPendingMessages = 1 << 16;
constexpr const char *PulseAudioDaemon = "/usr/bin/pulseaudio";

void discardFluidLog(int, const char *, void *) {}
void discardJackMessage(const char *) {}
void discardAlsaError(const char *, int, const char *, int, const char *, ...) {}
void discardGlibMessage(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// The libraries under the audio drivers write to stderr by default, and a missing server or
// device is an ordinary state here, not something to report.
void silenceAudioLibraries()
{
    static const bool silenced = [] {
        jack_set_error_function(discardJackMessage);
        jack_set_info_function(discardJackMessage);
        snd_lib_error_set_handler(discardAlsaError);
        return true;
    }();
    (void)silenced;
}

// FluidSynth itself, once loaded, before anything else is called in it.
const FluidLibrary *silencedFluidLibrary()
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    static const bool silenced = [fluid] {
        if (fluid) {
            for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
                fluid->setLogFunction(level, discardFluidLog, nullptr);
        }
        return true;
    }();
    (void)silenced;
    return fluid;
}

bool isFile(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool isSocket(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a client.conf line turns the daemon's start on demand off ("autospawn = no").
bool disablesAutospawn(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    bool disabled = false;
    while (std::getline(file, line)) {
        std::erase_if(line, [](unsigned char c) { return std::isspace(c) != 0; });
        if (line.rfind("autospawn=", 0) == 0)
            disabled = line == "autospawn=no" || line == "autospawn=false" || line == "autospawn=0";
    }
    return disabled;
}

bool pulseAudioCanAutospawn()
{
    if (access(PulseAudioDaemon, X_OK) != 0)
        return false;
    std::vector<std::string> configs = {"/etc/pulse/client.conf"};
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/etc/pulse/client.conf.d", error))
        configs.push_back(entry.path().string());
    if (const char *home = std::getenv("HOME"))
        configs.push_back(std::string(home) + "/.config/pulse/client.conf");
    return std::none_of(configs.begin(), configs.end(), disablesAutospawn);
}

// A PulseAudio server (or PipeWire's) is there when its socket is, or one is named, or the
// library may start one on demand.
bool pulseAudioReachable()
{
    if (std::getenv("PULSE_SERVER"))
        return true;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && isSocket(std::string(runtime) + "/pulse/native"))
        return true;
    return pulseAudioCanAutospawn();
}

// Opened without blocking, so that a device held by another program says no at once.
bool alsaDefaultOpens()
{
    snd_pcm_t *pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

} // namespace

void FluidSynthPort::SettingsDeleter::operator()(fluid_settings_t *settings) const
{
    FluidLibrary::instance()->deleteSettings(settings);
}

void FluidSynthPort::SynthDeleter::operator()(fluid_synth_t *synth) const
{
    FluidLibrary::instance()->deleteSynth(synth);
}

void FluidSynthPort::DriverDeleter::operator()(fluid_audio_driver_t *driver) const
{
    FluidLibrary::instance()->deleteAudioDriver(driver);
}

FluidSynthPort::FluidSynthPort(Live live, std::vector<std::string> soundFonts,
                               std::vector<std::string> audioDrivers)
    : m_clientName(std::move(live.clientName))
    , m_soundFonts(std::move(soundFonts))
    , m_audioDrivers(std::move(audioDrivers))
    , m_jackSampleRate(live.jackSampleRate)
{
}

FluidSynthPort::FluidSynthPort(std::string clientName, std::vector<std::string> soundFonts,
                               std::vector<std::string> audioDrivers)
    : FluidSynthPort(Live {std::move(clientName), 0}, std::move(soundFonts), std::move(audioDrivers))
{
}

FluidSynthPort::FluidSynthPort(Offline offline, std::vector<std::string> soundFonts)
    : m_soundFonts(std::move(soundFonts))
    , m_offline(true)
    , m_loadInBackground(offline.loadInBackground)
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
    {
        const std::lock_guard lock(m_mutex);
        if (m_state != State::Closed)
            return m_state == State::Failed ? 0 : OpenHandle;
    }
    silenceAudioLibraries();
    // Only a font that is there is worth a synthesizer, and only an output that can open is
    // worth loading FluidSynth for.
    if (!hasSoundFontFile())
        return 0;
    std::vector<std::string> drivers;
    if (!m_offline) {
        drivers = openableAudioDrivers();
        if (drivers.empty())
            return 0;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_state = State::Loading;
    }
    if (m_loadInBackground) {
        m_loader = std::thread(&FluidSynthPort::load, this, std::move(drivers));
        return OpenHandle;
    }
    load(std::move(drivers));
    return m_playing.load() ? OpenHandle : 0;
}

bool FluidSynthPort::isOpen() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == State::Loading || m_state == State::Playing;
}

bool FluidSynthPort::hasFailed() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == State::Failed;
}

void FluidSynthPort::pause()
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Loading && m_state != State::Playing)
        return;
    m_paused = true;
    // A loader still running owns the driver until it hands over, and closes it then. Here
    // closing it joins the driver's audio thread: nothing renders after this.
    if (m_state == State::Playing)
        m_driver.reset();
}

void FluidSynthPort::resume()
{
    const std::lock_guard lock(m_mutex);
    if (!m_paused)
        return;
    m_paused = false;
    // A loader still running keeps the output it opens; the offline kind has none.
    if (m_state != State::Playing || m_offline)
        return;
    if (!tryAudioDriver(m_audioDriver)) {
        m_playing.store(false);
        m_state = State::Failed;
    }
}

bool FluidSynthPort::isSounding() const
{
    if (!m_playing.load(std::memory_order_acquire)) {
        const std::lock_guard lock(m_mutex);
        return m_state == State::Loading;
    }
    return FluidLibrary::instance()->activeVoiceCount(m_synth.get()) > 0;
}

// The JACK output is a second client of the program's on the server, and a process's client
// opened after one of its own has gone can take over that one's stale futex and stall the whole
// server: that is not worth risking at every note after a silence.
bool FluidSynthPort::restsInSilence() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == State::Playing && m_audioDriver != "jack";
}

bool FluidSynthPort::waitUntilLoaded()
{
    if (m_loader.joinable())
        m_loader.join();
    return m_playing.load();
}

void FluidSynthPort::send(MidiShortMessage message)
{
    if (m_playing.load(std::memory_order_acquire)) {
        play(message);
        return;
    }
    const std::lock_guard lock(m_mutex);
    if (m_state == State::Playing)
        play(message);
    else if (m_state == State::Loading && m_pending.size() < MaxPendingMessages)
        m_pending.push_back(message);
}

void FluidSynthPort::close()
{
    waitUntilLoaded();
    if (m_playing.load())
        fadeOut();
    release();
}

bool FluidSynthPort::render(float *left, float *right, int frames)
{
    if (!m_offline || !m_playing.load() || m_paused || frames <= 0)
        return false;
    return FluidLibrary::instance()->writeFloat(m_synth.get(), frames, left, 0, 1, right, 0, 1) == FLUID_OK;
}

bool FluidSynthPort::hasSoundFontFile() const
{
    return std::any_of(m_soundFonts.begin(), m_soundFonts.end(), isFile);
}

bool FluidSynthPort::canOpen(const std::string &driver) const
{
    return (driver == "jack" && m_jackSampleRate != 0)
        || (driver == "pulseaudio" && pulseAudioReachable())
        || (driver == "alsa" && alsaDefaultOpens());
}

// The first driver whose output can open, and the ones after it, which the loader looks at in
// turn only if that one fails after all: open() asks no more than it needs.
std::vector<std::string> FluidSynthPort::openableAudioDrivers() const
{
    const auto first = std::find_if(m_audioDrivers.begin(), m_audioDrivers.end(),
                                    [this](const std::string &name) { return canOpen(name); });
    return {first, m_audioDrivers.end()};
}

// On the loader thread (or in open() for the offline kind): nothing else touches the synthesizer
// until the hand-over under the lock.
void FluidSynthPort::load(std::vector<std::string> drivers)
{
    const bool loaded = createAndLoad(drivers);
    if (!loaded)
        release();
    const std::lock_guard lock(m_mutex);
    if (loaded) {
        for (const MidiShortMessage message : m_pending)
            play(message);
        if (m_paused)
            m_driver.reset();
        m_playing.store(true, std::memory_order_release);
    }
    m_pending.clear();
    m_state = loaded ? State::Playing : State::Failed;
}

bool FluidSynthPort::createAndLoad(const std::vector<std::string> &drivers)
{
    if (!silencedFluidLibrary() || !createSynth())
        return false;
    if (!m_offline && !startAudioDriver(drivers))
        return false;
    return loadFirstSoundFont();
}

bool FluidSynthPort::createSynth()
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    m_settings.reset(fluid->newSettings());
    if (!m_settings)
        return false;
    fluid_settings_t *settings = m_settings.get();
    fluid->settingsSetInt(settings, "synth.dynamic-sample-loading", LoadSamplesOnDemand ? 1 : 0);
    fluid->settingsSetNum(settings, "synth.gain", Gain);
    if (m_offline)
        fluid->settingsSetNum(settings, "synth.sample-rate", m_sampleRate);
    else if (m_jackSampleRate != 0)
        fluid->settingsSetNum(settings, "synth.sample-rate", m_jackSampleRate);
    m_synth.reset(fluid->newSynth(settings));
    return m_synth != nullptr;
}

bool FluidSynthPort::startAudioDriver(const std::vector<std::string> &drivers)
{
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const std::string &name = drivers[i];
        if ((i == 0 || canOpen(name)) && tryAudioDriver(name)) {
            m_audioDriver = name;
            return true;
        }
    }
    return false;
}

bool FluidSynthPort::tryAudioDriver(const std::string &name)
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    fluid_settings_t *settings = m_settings.get();
    if (name == "jack") {
        fluid->settingsSetStr(settings, "audio.jack.id", m_clientName.c_str());
        fluid->settingsSetInt(settings, "audio.jack.autoconnect", 1);
    }
    if (fluid->settingsSetStr(settings, "audio.driver", name.c_str()) != FLUID_OK)
        return false;
    m_driver.reset(fluid->newAudioDriver(settings, m_synth.get()));
    return m_driver != nullptr;
}

// Only files that say they are sound fonts are handed to the loader: others would reach the
// loaders for other formats, whose libraries write their complaints to stderr. A damaged font
// that the sound font loader still rejects goes on to those loaders, which report through GLib:
// its messages are dropped for as long as the load lasts.
bool FluidSynthPort::loadFirstSoundFont()
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    for (const std::string &path : m_soundFonts) {
        if (!isFile(path) || !fluid->isSoundFont(path.c_str()))
            continue;
        const GLogFunc previous = fluid->setGlibDefaultHandler(discardGlibMessage, nullptr);
        const bool loaded = fluid->sfload(m_synth.get(), path.c_str(), 1) != FLUID_FAILED;
        fluid->setGlibDefaultHandler(previous, nullptr);
        if (loaded) {
            m_soundFont = path;
            return true;
        }
    }
    return false;
}

void FluidSynthPort::play(MidiShortMessage message)
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    const int channel = Midi::channel(message);
    const int data1 = Midi::data1(message);
    const int data2 = Midi::data2(message);
    fluid_synth_t *synth = m_synth.get();
    switch (Midi::kind(message)) {
    case Midi::NoteOn:
        if (Midi::isRelease(message))
            fluid->noteOff(synth, channel, data1);
        else
            fluid->noteOn(synth, channel, data1, data2);
        break;
    case Midi::NoteOff:
        fluid->noteOff(synth, channel, data1);
        break;
    case Midi::ControlChange:
        fluid->controlChange(synth, channel, data1, data2);
        break;
    case Midi::ProgramChange:
        fluid->programChange(synth, channel, data1);
        break;
    default:
        break;
    }
}

void FluidSynthPort::fadeOut()
{
    const FluidLibrary *fluid = FluidLibrary::instance();
    fluid_synth_t *synth = m_synth.get();
    fluid->allNotesOff(synth, AllChannels);
    if (m_driver) {
        // The gain reaches the voices as a ramp over one block, so the output falls to silence
        // instead of stopping mid-wave when the driver goes.
        fluid->setGain(synth, 0.0f);
        std::this_thread::sleep_for(FadeOutTime);
    }
    fluid->allSoundsOff(synth, AllChannels);
}

void FluidSynthPort::release()
{
    const std::lock_guard lock(m_mutex);
    m_playing.store(false);
    m_driver.reset();
    m_synth.reset();
    m_settings.reset();
    m_soundFont.clear();
    m_audioDriver.clear();
    m_pending.clear();
    m_paused = false;
    m_state = State::Closed;
}

MidiOutputInUse FluidSynthPort::outputInUse() const
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Loading && m_state != State::Playing)
        return {};
    MidiOutputInUse output;
    output.kind = MidiOutputInUse::Kind::BuiltInSynth;
    // The loader sets the driver before it hands over under the lock.
    if (m_state == State::Playing)
        output.audioOutput = m_audioDriver;
    return output;
}
