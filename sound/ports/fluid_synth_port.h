#pragma once

#include "built_in_synth.h"

#include <fluidsynth/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The program's own General MIDI synthesizer, for machines where no system synthesizer takes
// the MIDI output. It plays the first sound font it finds to the first audio output that can
// really open: the JACK server the system port is on, else a PulseAudio (or PipeWire-Pulse)
// server, else the ALSA default device. Without a sound font or an audio output it stays closed,
// and sends and close are dropped silently: FluidSynth is loaded at run time, only then, with its
// log switched off before the first call into it, and nothing is ever written to stderr.
//
// The live kind opens in the background: open() only looks whether a font and an output are
// there, returns at once, and a loader thread starts the synthesizer, its audio output and the
// font. Messages sent meanwhile are kept and played, in order, before any later one: a note
// played while the font loads sounds late, never not at all. close() waits for the loader.
//
// Threads: every public function is its owner's, called by one thread at a time, never by two
// at once (the program calls them all on the GUI thread, through the mapper). send() plays
// without the lock once the synthesizer plays, and close() frees what it plays on, so the port
// itself does not order them. The loader is the port's own thread: it alone touches the
// synthesizer until it hands it over under the lock. FluidSynth's audio thread renders while
// send() plays; FluidSynth guards its own API against that.
//
// pause() closes the audio output and resume() opens the same one again, while the synthesizer,
// its font and the samples it has loaded stay: the mapper pauses it while another synthesizer
// takes the notes, and in silence. On JACK the audio output is a client of its own, which leaves
// the server while paused.
//
// The offline kind has no audio output; its samples are pulled with render(), which is how the
// tests listen to it. Paused, it renders nothing.
class FluidSynthPort : public BuiltInSynth
{
public:
    struct Live
    {
        // The name of its audio client on JACK.
        std::string clientName;
        // The sample rate of the JACK server that the system port is on; 0 when it is on none,
        // and then the synthesizer does not try JACK.
        std::uint32_t jackSampleRate = 0;
    };
    struct Offline
    {
        double sampleRate = 44100.0;
        // Loads on a thread as the live kind does, instead of inside open().
        bool loadInBackground = false;
    };

    FluidSynthPort(Live live, std::vector<std::string> soundFonts = defaultSoundFonts(),
                   std::vector<std::string> audioDrivers = defaultAudioDrivers());
    // The live kind with no JACK server known.
    explicit FluidSynthPort(std::string clientName,
                            std::vector<std::string> soundFonts = defaultSoundFonts(),
                            std::vector<std::string> audioDrivers = defaultAudioDrivers());
    FluidSynthPort(Offline offline, std::vector<std::string> soundFonts = defaultSoundFonts());
    ~FluidSynthPort() override;

    FluidSynthPort(const FluidSynthPort &) = delete;
    FluidSynthPort &operator=(const FluidSynthPort &) = delete;

    // Debian's default GM font first (an alternative the administrator chooses), then the small
    // and the large font that Debian packages.
    static std::vector<std::string> defaultSoundFonts();
    static std::vector<std::string> defaultAudioDrivers();
    // As loud as it can be while ten piano notes struck at full velocity stay below full scale
    // with either Debian font; FluidSynth's own default, 0.2, leaves one note too quiet beside
    // other desktop sound. The levels measured are in bench/README.md.
    static constexpr double Gain = 0.6;

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;

    // Open and not known to have failed: loading, or playing.
    bool isOpen() const;
    // The loader could not start the synthesizer, its audio output or its font, or resume()
    // could not open the output again.
    bool hasFailed() const override;
    void pause() override;
    void resume() override;
    bool isSounding() const override;
    bool restsInSilence() const override;
    // Waits for the loader, if one runs; returns whether the synthesizer plays.
    bool waitUntilLoaded();
    // The font and the audio driver the synthesizer plays with; empty while it does not play.
    // Read after waitUntilLoaded().
    const std::string &soundFont() const { return m_soundFont; }
    const std::string &audioDriver() const { return m_audioDriver; }

    // Offline kind only: synthesizes the next frames into the two channel buffers. Returns false,
    // leaving the buffers untouched, when the synthesizer does not play, is paused or is playing
    // live.
    bool render(float *left, float *right, int frames);

    // The built-in synthesizer with its audio output once that plays; while it is still
    // loading, without one.
    MidiOutputInUse outputInUse() const override;

private:
    enum class State { Closed, Loading, Playing, Failed };

    struct SettingsDeleter { void operator()(fluid_settings_t *settings) const; };
    struct SynthDeleter { void operator()(fluid_synth_t *synth) const; };
    struct DriverDeleter { void operator()(fluid_audio_driver_t *driver) const; };

    bool hasSoundFontFile() const;
    bool canOpen(const std::string &driver) const;
    std::vector<std::string> openableAudioDrivers() const;
    void load(std::vector<std::string> drivers);
    bool createAndLoad(const std::vector<std::string> &drivers);
    bool createSynth();
    bool startAudioDriver(const std::vector<std::string> &drivers);
    bool tryAudioDriver(const std::string &name);
    bool loadFirstSoundFont();
    void play(MidiShortMessage message);
    void fadeOut();
    void release();

    std::string m_clientName;
    std::vector<std::string> m_soundFonts;
    std::vector<std::string> m_audioDrivers;
    bool m_offline = false;
    bool m_loadInBackground = true;
    double m_sampleRate = 44100.0;
    std::uint32_t m_jackSampleRate = 0;

    // Declared in creation order so that they are destroyed driver first, settings last.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> m_settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> m_synth;
    std::unique_ptr<fluid_audio_driver_t, DriverDeleter> m_driver;
    std::string m_soundFont;
    std::string m_audioDriver;

    // The loader hands over under m_mutex: it plays m_pending, then sets m_state to Playing.
    // Once m_playing is set, sends go to the synthesizer without the lock.
    std::thread m_loader;
    mutable std::mutex m_mutex;
    State m_state = State::Closed;
    std::vector<MidiShortMessage> m_pending;
    std::atomic<bool> m_playing {false};
    // Asked by pause(), under m_mutex: a loader that hands over closes the output it opened.
    bool m_paused = false;
};
