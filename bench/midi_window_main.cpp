// zolvetra-bench-midi-window: the fair baseline for start-up time, memory and idle cost. The
// empty window of the program's size, built like the program, that also opens one MIDI output
// port on the JACK server when one runs (one client, one port, connected to the first MIDI input
// of another client), and nothing when none does.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include <jack/jack.h>

namespace {

void discardJackMessage(const char *) {}

jack_client_t *openMidiOutput()
{
    jack_set_error_function(discardJackMessage);
    jack_set_info_function(discardJackMessage);
    jack_status_t status {};
    jack_client_t *client = jack_client_open("zolvetra-bench-window", JackNoStartServer, &status);
    if (!client)
        return nullptr;
    jack_port_t *out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!out || jack_activate(client) != 0)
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
