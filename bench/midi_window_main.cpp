// zolvetra-bench-midi-window: the fair baseline for start-up time, memory and idle cost. The
// empty window of the program's size, built like the program, that also opens one MIDI output
// port on the JACK server when one runs (one client, one port, connected to the first MIDI input
// of another client), and nothing when none does. Its process callback does what every JACK MIDI
// output must: it clears the port's buffer each cycle. SIGTERM ends it through a normal close, so
// that the server never waits on a dead client.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

void discardJackMessage(const char *) {}

jack_port_t *outputPort = nullptr;

int process(jack_nframes_t frames, void *)
{
    jack_midi_clear_buffer(jack_port_get_buffer(outputPort, frames));
    return 0;
}

// Blocks SIGTERM in every thread; one of its own waits for it and asks the event loop to end.
void quitOnTerminate()
{
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    std::thread([terminate] {
        int signal = 0;
        sigwait(&terminate, &signal);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
}

jack_client_t *openMidiOutput()
{
    jack_set_error_function(discardJackMessage);
    jack_set_info_function(discardJackMessage);
    jack_status_t status {};
    jack_client_t *client = jack_client_open("zolvetra-bench-window", JackNoStartServer, &status);
    if (!client)
        return nullptr;
    jack_port_t *out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    outputPort = out;
    if (!out || jack_set_process_callback(client, process, nullptr) != 0 || jack_activate(client) != 0)
        return client;
    const char **inputs = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (inputs && inputs[0])
        jack_connect(client, jack_port_name(out), inputs[0]);
    jack_free(inputs);
    return client;
}

} // namespace

int main(int argc, char *argv[])
{
    quitOnTerminate();
    QApplication app(argc, argv);
    jack_client_t *client = openMidiOutput();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("MIDI window"));
    window.menuBar()->addMenu(QStringLiteral("Файл"));
    auto *central = new QWidget(&window);
    central->setFixedSize(627, 532);
    window.setCentralWidget(central);
    window.show();
    const int status = QApplication::exec();
    if (client)
        jack_client_close(client);
    return status;
}
