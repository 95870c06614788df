// The cost of one send on the ALSA sequencer, run in the test guest (the build machines have no
// sequencer): the program's AlsaPort against a bare RtMidi output, both subscribed to Midi
// Through, which takes each event synchronously. Rounds alternate between the two; the figure is
// the median time per send over the rounds.
//
// usage: bench_alsa_send [rounds] [sends per round]
//        bench_alsa_send --only alsa|rtmidi <sends>   (one kind only, for strace -c)

#include "alsa_port.h"
#include "midi_message.h"
#include "piano1.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int MidiThroughClient = 14;
constexpr MidiShortMessage NoteOn = Piano1::pack(Midi::NoteOn, 60, 100);
constexpr MidiShortMessage Release = Midi::release(0, 60);

// Subscribes sender to Midi Through from a third client, as a patchbay would.
bool connectToThrough(AlsaPort::Address sender)
{
    snd_seq_t *seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
        return false;
    snd_seq_port_subscribe_t *subs;
    snd_seq_port_subscribe_alloca(&subs);
    snd_seq_addr_t from {static_cast<unsigned char>(sender.first), static_cast<unsigned char>(sender.second)};
    snd_seq_addr_t to {MidiThroughClient, 0};
    snd_seq_port_subscribe_set_sender(subs, &from);
    snd_seq_port_subscribe_set_dest(subs, &to);
    const bool ok = snd_seq_subscribe_port(seq, subs) >= 0;
    snd_seq_close(seq);
    return ok;
}

struct RtMidiSender
{
    RtMidiOut out {RtMidi::LINUX_ALSA, "bench rtmidi"};
    bool open()
    {
        for (unsigned int i = 0; i < out.getPortCount(); ++i) {
            if (out.getPortName(i).rfind("Midi Through", 0) == 0) {
                out.openPort(i, "out");
                return true;
            }
        }
        return false;
    }
    void send(MidiShortMessage m)
    {
        const unsigned char bytes[] = {Midi::byte(m, 0), Midi::byte(m, 1), Midi::byte(m, 2)};
        out.sendMessage(bytes, 3);
    }
};

template <typename Sender>
double nanosecondsPerSend(Sender &sender, int sends)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < sends; i += 2) {
        sender.send(NoteOn);
        sender.send(Release);
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / sends;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    AlsaPort alsa("bench alsa");
    if (alsa.open() == 0 || !connectToThrough(alsa.address())) {
        std::fprintf(stderr, "no sequencer with Midi Through\n");
        return 1;
    }
    RtMidiSender rtmidi;
    if (!rtmidi.open()) {
        std::fprintf(stderr, "RtMidi found no Midi Through\n");
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--only") == 0) {
        const int sends = std::atoi(argv[3]);
        if (std::strcmp(argv[2], "alsa") == 0)
            nanosecondsPerSend(alsa, sends);
        else
            nanosecondsPerSend(rtmidi, sends);
        return 0;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const int sends = argc > 2 ? std::atoi(argv[2]) : 20000;
    std::vector<double> alsaTimes, rtmidiTimes;
    for (int r = 0; r < rounds; ++r) {
        alsaTimes.push_back(nanosecondsPerSend(alsa, sends));
        rtmidiTimes.push_back(nanosecondsPerSend(rtmidi, sends));
    }
    const double a = median(alsaTimes), b = median(rtmidiTimes);
    std::printf("AlsaPort::send      median %.0f ns per send (min %.0f, max %.0f)\n", a,
                *std::min_element(alsaTimes.begin(), alsaTimes.end()), *std::max_element(alsaTimes.begin(), alsaTimes.end()));
    std::printf("RtMidiOut (ALSA)    median %.0f ns per send (min %.0f, max %.0f)\n", b,
                *std::min_element(rtmidiTimes.begin(), rtmidiTimes.end()), *std::max_element(rtmidiTimes.begin(), rtmidiTimes.end()));
    std::printf("ratio AlsaPort / RtMidi: %.2f (%d rounds of %d sends each)\n", a / b, rounds, sends);
    return 0;
}
