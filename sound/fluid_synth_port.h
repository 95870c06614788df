#pragma once

#include "midi_port.h"

#include <fluidsynth/types.h>

#include <memory>
#include <string>
#include <vector>

// The program's own General MIDI synthesizer, for machines where no system synthesizer takes
// the MIDI output. It plays the first sound font it finds to the first audio output that opens:
// a running JACK server, else PulseAudio, else ALSA. Without a sound font or an audio output it
// stays closed, and sends and close are dropped silently: the library's log is switched off
// before the first call into it, and nothing is ever written to stderr.
// The offline kind has no audio output; its samples are pulled with render(), which is how the
// tests listen to it.
class FluidSynthPort : public MidiPort
{
public:
    struct Offline
    {
        double sampleRate = 44100.0;
    };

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

    std::uint32_t open() override;
    void send(MidiShortMessage message) override;
    void close() override;

    bool isOpen() const { return m_synth != nullptr; }
    // The font that open() loaded; empty while closed.
    const std::string &soundFont() const { return m_soundFont; }
    // The audio driver that open() started; empty while closed and for the offline kind.
    const std::string &audioDriver() const { return m_audioDriver; }

    // Offline kind only: synthesizes the next frames into the two channel buffers. Returns false,
    // leaving the buffers untouched, when the synthesizer is not open or is playing live.
    bool render(float *left, float *right, int frames);

private:
    struct SettingsDeleter { void operator()(fluid_settings_t *settings) const; };
    struct SynthDeleter { void operator()(fluid_synth_t *synth) const; };
    struct DriverDeleter { void operator()(fluid_audio_driver_t *driver) const; };

    std::string findSoundFont() const;
    bool createSynth();
    bool startAudioDriver();
    bool tryAudioDriver(const std::string &name);
    void fadeOut();
    void release();

    std::string m_clientName;
    std::vector<std::string> m_soundFonts;
    std::vector<std::string> m_audioDrivers;
    bool m_offline = false;
    double m_sampleRate = 44100.0;
    bool m_jackRunning = false;

    // Declared in creation order so that they are destroyed driver first, settings last.
    std::unique_ptr<fluid_settings_t, SettingsDeleter> m_settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> m_synth;
    std::unique_ptr<fluid_audio_driver_t, DriverDeleter> m_driver;
    std::string m_soundFont;
    std::string m_audioDriver;
};
