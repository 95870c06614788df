// zolvetra-exit-child-windows MODE FILE: a process that sounds two notes through the sound
// module with the program's exit paths in place, then ends the way MODE says. Its port writes
// one line per call to FILE with WriteFile alone ("send 0000249D", "signal 0000249D", "close"),
// so that even a dying process's last words are kept. tst_exit_paths_windows runs it.
//   exit               exit() called by a library: the last release
//   access-violation   an unhandled structured exception: the exception filter
//   stack-overflow     the same, on a thread whose stack is gone
//   abort, throw       abort() and an uncaught C++ exception: the C runtime's SIGABRT
//   ctrl-c, ctrl-break a console control event answered by the event loop's exit
//   stuck-ctrl-c       the same with the main thread stuck: the watchdog ends it
//   hanging-close      the exit sequence's close hangs: the watchdog ends it
//   end-session        WM_ENDSESSION sent to the window: the exit sequence runs before the
//                      message is answered ("answered" follows the close when the answer
//                      comes back before the watchdog's bound: Qt's own quit inside the
//                      message hides the window, which under Wine without a window manager
//                      takes 2 s)

#include "exit_watchdog.h"
#include "fault_release.h"
#include "last_release.h"
#include "midi_port.h"
#include "piano1.h"
#include "signal_exit.h"
#include "window_destroy_watch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <windows.h>

namespace {

HANDLE output = INVALID_HANDLE_VALUE;

void writeLine(const char *word, MidiShortMessage message, bool withMessage)
{
    char line[32];
    DWORD n = 0;
    for (const char *c = word; *c; ++c)
        line[n++] = *c;
    if (withMessage) {
        line[n++] = ' ';
        for (int shift = 28; shift >= 0; shift -= 4)
            line[n++] = "0123456789ABCDEF"[(message >> shift) & 0xF];
    }
    line[n++] = '\n';
    DWORD written = 0;
    WriteFile(output, line, n, &written, nullptr);
}

class FilePort : public MidiPort
{
public:
    bool hangOnClose = false;

    std::uint32_t open() override { return 1; }
    void send(MidiShortMessage message) override { writeLine("send", message, true); }
    void close() override
    {
        writeLine("close", 0, false);
        while (hangOnClose)
            Sleep(INFINITE);
    }
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override
    {
        writeLine("signal", message, true);
        return true;
    }
};

// What the window's exit sequence does.
void exitSequence(Piano1 &sound)
{
    sound.releaseSounding();
    ExitWatchdog::start(0);
    sound.CloseMidiOut();
    QCoreApplication::quit();
}

// Deeper than any stack: the recursion ends only by overflowing.
volatile int deepest = 0x7fffffff;

int recurse(int depth)
{
    volatile char fill[4096];
    fill[0] = static_cast<char>(depth);
    if (depth >= deepest)
        return fill[0];
    return recurse(depth + 1) + fill[0];
}

int consoleEvent(int argc, char *argv[], Piano1 &sound, std::string_view mode)
{
    QCoreApplication app(argc, argv);
    ExitWatchdog watchdog(sound);
    SignalExit signalExit;
    QObject::connect(&signalExit, &SignalExit::exitRequested, &app, [&sound] { exitSequence(sound); });
    // A console of its own, so that the event reaches this process alone.
    FreeConsole();
    if (!AllocConsole()) {
        writeLine("no-console", GetLastError(), true);
        return 0;
    }
    SetConsoleCtrlHandler(nullptr, FALSE);
    const DWORD event = mode == "ctrl-break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    if (!GenerateConsoleCtrlEvent(event, 0)) {
        writeLine("no-console-event", GetLastError(), true);
        return 0;
    }
    if (mode == "stuck-ctrl-c")
        Sleep(INFINITE);
    return QCoreApplication::exec();
}

class ClosingWindow : public QWidget
{
public:
    explicit ClosingWindow(Piano1 &sound) : m_sound(sound) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_closed) {
            m_closed = true;
            exitSequence(m_sound);
        }
        event->accept();
    }

private:
    Piano1 &m_sound;
    bool m_closed = false;
};

int endSession(int argc, char *argv[], Piano1 &sound)
{
    // A real window, not the tests' offscreen one: the message comes to its HWND.
    qputenv("QT_QPA_PLATFORM", "windows");
    QApplication app(argc, argv);
    ExitWatchdog watchdog(sound);
    ClosingWindow window(sound);
    WindowDestroyWatch watch(window);
    window.resize(200, 100);
    window.show();
    // The session manager sends the messages to windows on screen: once this one is.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &window, [&window, &poll] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll.stop();
        const auto hwnd = reinterpret_cast<HWND>(window.winId());
        SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        writeLine("answered", 0, false);
    });
    poll.start();
    return QApplication::exec();
}

LONG WINAPI endAtOnce(EXCEPTION_POINTERS *)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const std::string_view mode = argv[1];
    output = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return 2;
    // No error dialog and no debugger for the faults this program makes on purpose: the filter
    // that was there before the program's ends the process at once, with the exception's code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&endAtOnce);

    FilePort port;
    port.hangOnClose = mode == "hanging-close";
    Piano1 sound(port, ProfileFile(std::filesystem::path(L"NUL")));
    sound.OpenMidiOut();
    std::optional<LastRelease> lastRelease(sound);
    FaultRelease faultRelease(sound);
    sound.stageAndSend(0x9D, 36, 100);
    sound.stageAndSend(0x9D, 37, 100);

    if (mode == "exit")
        std::exit(3);
    if (mode == "access-violation")
        *static_cast<volatile int *>(nullptr) = 1;
    if (mode == "stack-overflow")
        return recurse(0);
    if (mode == "abort")
        std::abort();
    if (mode == "throw")
        throw std::runtime_error("not caught");
    if (mode == "ctrl-c" || mode == "ctrl-break" || mode == "stuck-ctrl-c")
        return consoleEvent(argc, argv, sound, mode);
    if (mode == "hanging-close") {
        QCoreApplication app(argc, argv);
        ExitWatchdog watchdog(sound);
        QTimer::singleShot(0, &app, [&sound] { exitSequence(sound); });
        return QCoreApplication::exec();
    }
    if (mode == "end-session")
        return endSession(argc, argv, sound);
    return 2;
}
