// zolvetra-alsa-capture [--name CLIENTNAME] [--type synth|app] [--private]: an ALSA sequencer
// client that prints "READY client:port" once its input port is there, then one line per event
// until SIGTERM or SIGINT:
//   <monotonic ns> MIDI <source client:port> <hex bytes>      what arrived at the port "in"
//   <monotonic ns> SUBSCRIBED|UNSUBSCRIBED <sender> <dest>    any connection made or broken
//   <monotonic ns> CLIENT_START|CLIENT_EXIT|CLIENT_CHANGE <client>
//   <monotonic ns> PORT_START|PORT_EXIT|PORT_CHANGE <client:port>
//   <monotonic ns> OTHER <source> type <n>                    any other event at "in"
// --type synth (the default) makes the port look like a synthesizer, app like a plain program;
// --private marks it NO_EXPORT, a port its client keeps to itself.

#include "alsa_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
}

void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s [--name CLIENTNAME] [--type synth|app] [--private]\n", program);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    std::string clientName = "capture";
    AlsaCapture::PortKind kind = AlsaCapture::PortKind::Synthesizer;
    bool privateInput = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--private") == 0) {
            privateInput = true;
        } else if (std::strcmp(argv[i], "--name") == 0 && i + 1 < argc) {
            clientName = argv[++i];
        } else if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) {
            const std::string type = argv[++i];
            if (type == "synth")
                kind = AlsaCapture::PortKind::Synthesizer;
            else if (type == "app")
                kind = AlsaCapture::PortKind::Application;
            else
                return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    installSignalHandlers();

    AlsaCapture capture;
    if (!capture.start(clientName, kind, privateInput)) {
        std::fprintf(stderr, "%s: cannot open an ALSA sequencer client\n", argv[0]);
        return 1;
    }
    std::printf("READY %s\n", capture.address().c_str());
    std::fflush(stdout);
    capture.run(stopPipe[0]);
    return 0;
}
