#include "piano1.h"
#include "profile_file.h"
#include "winmm_port.h"

#include <QtTest>

#include <windows.h>
#include <mmsystem.h>

// The MIDI mapper port against the system's winmm. Whether the mapper can be had depends on the
// machine: Windows has the software synthesizer behind it; Wine reaches the ALSA sequencer when
// there is one and otherwise answers MIDIERR_INVALIDSETUP. The port must agree with winmm
// about that, and the program must carry on the same either way.
class TstWinmmPort : public QObject
{
    Q_OBJECT

private:
    static bool mapperAvailable()
    {
        HMIDIOUT out = nullptr;
        if (midiOutOpen(&out, MIDI_MAPPER, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
            return false;
        midiOutClose(out);
        return true;
    }

private slots:
    void opensWhenTheMapperCan()
    {
        const bool available = mapperAvailable();
        qInfo("MIDI mapper %s, %u output devices", available ? "available" : "not available",
              midiOutGetNumDevs());
        WinmmPort port;
        const std::uint32_t handle = port.open();
        QCOMPARE(handle != 0, available);
        QCOMPARE(port.hasConnection(), available);
        QCOMPARE(port.eventDescriptor(), -1);
        QVERIFY(!port.wantsRetry());
        // A second open keeps the one output.
        QCOMPARE(port.open(), handle);
        port.send(Piano1::pack(0x9D, 24, 100));
        QCOMPARE(port.sendFromSignalHandler(Piano1::pack(0x9D, 24, 0)), available);
        port.close();
        QVERIFY(!port.hasConnection());
    }

    void closedPortDropsEverything()
    {
        WinmmPort port;
        port.open();
        port.close();
        port.close();
        QCOMPARE(port.open(), 0u);
        port.send(Piano1::pack(0x9D, 24, 100));
        QVERIFY(!port.sendFromSignalHandler(Piano1::pack(0x9D, 24, 0)));
        QVERIFY(!port.hasConnection());
    }

    void theProgramCarriesOnWithOrWithoutAnOutput()
    {
        // The sound module over the port, as the program runs it: start-up, a few notes held
        // and released by the last sweep, the close; nothing fails whatever winmm answered.
        WinmmPort port;
        Piano1 sound(port, ProfileFile(std::filesystem::path(L"NUL")));
        sound.OpenMidiOut();
        for (int note = 24; note < 32; ++note)
            sound.stageAndSend(0x9D, note, 100);
        QVERIFY(sound.sounding().any());
        QCOMPARE(int(sound.sounding().count(13, 24)), 1);
        sound.releaseSounding();
        QVERIFY(!sound.sounding().any());
        sound.CloseMidiOut();
        QVERIFY(sound.isClosed());
        QVERIFY(!port.hasConnection());
    }
};

QTEST_GUILESS_MAIN(TstWinmmPort)
#include "tst_winmm_port.moc"
