// zolvetra-midi-capture [--name CLIENTNAME] [--audio] [--connections]: prints READY once its MIDI
// input port "in" (and with --audio a silent audio output, as a synthesizer has) is active, then
// one line of hex bytes per MIDI event received, until SIGTERM, SIGINT or the end of the JACK
// server. With --connections, also CONNECTED and DISCONNECTED lines when the port gains its first
// connection and loses its last.

#include "midi_capture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

MidiCapture *activeCapture = nullptr;

void onSignal(int)
{
    if (activeCapture)
        activeCapture->stop();
}

void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    std::string clientName = "capture";
    bool withAudio = false;
    bool reportConnections = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            clientName = argv[++i];
        } else if (std::strcmp(argv[i], "--audio") == 0) {
            withAudio = true;
        } else if (std::strcmp(argv[i], "--connections") == 0) {
            reportConnections = true;
        } else {
            std::fprintf(stderr, "usage: %s [--name CLIENTNAME] [--audio] [--connections]\n", argv[0]);
            return 2;
        }
    }

    MidiCapture capture;
    activeCapture = &capture;
    installSignalHandlers();
    if (!capture.start(clientName, withAudio, reportConnections)) {
        std::fprintf(stderr, "%s: cannot start a JACK client\n", argv[0]);
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    capture.run();
    activeCapture = nullptr;
    return 0;
}
