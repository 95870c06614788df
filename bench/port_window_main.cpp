// zolvetra-bench-port-window --jack-port | --bare: a bare Qt window that sends a note-on when
// the mouse button goes down on it and its release when it comes up, for the press-to-note-on
// comparison at a short JACK period. With --jack-port it sends through the program's JackPort
// (which connects itself to the synthesizer-like capture client); with --bare through the
// shortest libjack path there is: a ring of its own emptied by its process callback, connected
// to the same client. Nothing else differs between the two. SIGTERM ends it through a normal
// close, so that the server never waits on a dead client before the next window's client opens.

#include "jack_port.h"
#include "midi_message.h"
#include "piano1.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

constexpr int Channel = 13;
constexpr int Note = 66;
constexpr MidiShortMessage NoteOn = Piano1::pack(Midi::NoteOn + Channel, Note, 100);
constexpr MidiShortMessage NoteRelease = Midi::release(Channel, Note);

// The baseline: one client, one MIDI port, a jack_ringbuffer of 3-byte messages.
struct BareSender
{
    jack_client_t *client = nullptr;
    jack_port_t *port = nullptr;
    jack_ringbuffer_t *ring = nullptr;

    static int process(jack_nframes_t frames, void *self)
    {
        auto *sender = static_cast<BareSender *>(self);
        void *buffer = jack_port_get_buffer(sender->port, frames);
        jack_midi_clear_buffer(buffer);
        unsigned char bytes[3];
        while (jack_ringbuffer_read_space(sender->ring) >= sizeof bytes) {
            jack_ringbuffer_read(sender->ring, reinterpret_cast<char *>(bytes), sizeof bytes);
            jack_midi_event_write(buffer, 0, bytes, sizeof bytes);
        }
        return 0;
    }

    bool open(const char *destination)
    {
        ring = jack_ringbuffer_create(4096);
        client = jack_client_open("zolvetra-bench-bare", JackNoStartServer, nullptr);
        if (!client)
            return false;
        port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &BareSender::process, this);
        return port && jack_activate(client) == 0 && jack_connect(client, jack_port_name(port), destination) == 0;
    }

    void send(MidiShortMessage message)
    {
        const unsigned char bytes[] = {Midi::byte(message, 0), Midi::byte(message, 1), Midi::byte(message, 2)};
        jack_ringbuffer_write(ring, reinterpret_cast<const char *>(bytes), sizeof bytes);
    }
};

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

class PressWindow : public QWidget
{
public:
    explicit PressWindow(std::function<void(MidiShortMessage)> send)
        : m_send(std::move(send))
    {
        setWindowTitle(QStringLiteral("Bench Port Window"));
        setFixedSize(627, 532);
    }

protected:
    void mousePressEvent(QMouseEvent *) override { m_send(NoteOn); }
    void mouseReleaseEvent(QMouseEvent *) override { m_send(NoteRelease); }

private:
    std::function<void(MidiShortMessage)> m_send;
};

} // namespace

int main(int argc, char *argv[])
{
    quitOnTerminate();
    QApplication app(argc, argv);
    const bool bare = argc >= 3 && std::strcmp(argv[1], "--bare") == 0;
    const bool jackPort = argc >= 2 && std::strcmp(argv[1], "--jack-port") == 0;
    if (!bare && !jackPort) {
        std::fprintf(stderr, "usage: %s --jack-port | --bare DESTINATION\n", argv[0]);
        return 2;
    }
    BareSender sender;
    JackPort port("zolvetra-bench-port");
    if (bare ? !sender.open(argv[2]) : (port.open() == 0 || !port.hasConnection())) {
        std::fprintf(stderr, "%s: no JACK destination\n", argv[0]);
        return 1;
    }
    PressWindow window([&](MidiShortMessage message) { bare ? sender.send(message) : port.send(message); });
    window.show();
    const int status = QApplication::exec();
    if (bare)
        jack_client_close(sender.client);
    else
        port.close();
    return status;
}
