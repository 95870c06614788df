/*
 * Runs Piano1 against a RecordingPort, whose log shows exactly what reaches the MIDI output. A
 * message goes from the staged status and data fields through packing to the port, and each strike
 * or release on the way updates a tally of sounding notes. The two sweeps at the end of a run, the
 * ordinary one and the one for a signal handler, build their releases from that tally. Sends count
 * only between the open and the close, so the tests open first. The empty profile serves wherever
 * patch names play no part.
 */
#include "piano1.h"
#include "recording_port.h"
#include "test_messages.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using Call = RecordingPort::Call;

class TstPiano1 : public QObject
{
    Q_OBJECT

private slots:
    void packing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("data1");
        QTest::addColumn<int>("data2");
        QTest::addColumn<uint>("packed");
        QTest::newRow("program change 5, channel 13") << 0xCD << 5 << 0 << 0x000005CDu;
        // The status is the lowest byte, then data1, then data2: 0xBD, 10 as 0x0A and 64 as 0x40
        // give 0x00400ABD.
        QTest::newRow("pan 64, channel 13") << 0xBD << 10 << 64 << 0x00400ABDu;
        QTest::newRow("note 24 velocity 100, channel 13") << 0x9D << 24 << 100 << 0x0064189Du;
        QTest::newRow("release of note 36") << 0x9D << 36 << 0 << 0x0000249Du;
        QTest::newRow("highest values") << 0xCF << 127 << 127 << 0x007F7FCFu;
        QTest::newRow("all zero data") << 0x90 << 0 << 0 << 0x00000090u;
    }
    void packing()
    {
        QFETCH(int, status);
        QFETCH(int, data1);
        QFETCH(int, data2);
        QFETCH(uint, packed);
        RecordingPort port;
        Piano1 sound(port, ProfileFile({}));
        sound.OpenMidiOut();
        sound.MidiStatus = static_cast<std::int16_t>(status);
        sound.MidiData1 = static_cast<std::int16_t>(data1);
        sound.MidiData2 = data2;
        sound.SendMidiMessage();
        QCOMPARE(port.sent, std::vector<MidiShortMessage> {packed});
        // The staging fields keep their values after a send.
        QCOMPARE(sound.MidiStatus, status);
        QCOMPARE(sound.MidiData2, data2);
    }

    // Closing is final: the later send, the second close and the attempt to open again all leave
    // the port's log as it was.
    void lifeCycle()
    {
        RecordingPort port;
        port.openHandle = 7;
        Piano1 sound(port, ProfileFile({}));
        QCOMPARE(sound.MidiOutHandle, 0u);
        sound.OpenMidiOut();
        QCOMPARE(sound.MidiOutHandle, 7u);
        sound.stageAndSend(Midi::NoteOn + 13, 36, 100);
        sound.CloseMidiOut();
        sound.stageAndSend(Midi::NoteOn + 13, 36, 0);
        sound.CloseMidiOut();
        sound.OpenMidiOut();
        const std::vector<RecordingPort::Entry> expected {
            {Call::Open, 0}, {Call::Send, 0x0064249D}, {Call::Close, 0}};
        QCOMPARE(port.calls, expected);
        QVERIFY(sound.isClosed());
    }

    // A handle of 0 does not count as closed: the port still gets the open, the program change and
    // the close, three calls in all.
    void failedOpenStillSendsAndCloses()
    {
        RecordingPort port;
        port.openHandle = 0;
        Piano1 sound(port, ProfileFile({}));
        sound.OpenMidiOut();
        QCOMPARE(sound.MidiOutHandle, 0u);
        sound.stageAndSend(Midi::ProgramChange + 13, 0, 0);
        sound.CloseMidiOut();
        QCOMPARE(port.calls.size(), std::size_t(3));
        QCOMPARE(port.calls.back().call, Call::Close);
    }

    void emptyEntriesReadAsZero()
    {
        RecordingPort port;
        Piano1 sound(port, ProfileFile({}));
        for (int channel = 0; channel < ChannelTable::Entries; ++channel) {
            QCOMPARE(sound.ChannelPatch[channel], 0);
            // An empty entry and a stored 0 read alike, so only isEmpty() tells them apart.
            QVERIFY(sound.ChannelPatch.isEmpty(channel));
            QCOMPARE(sound.ChannelOctaveOffset[channel], 0);
        }
        sound.ChannelPan.set(13, 64);
        QCOMPARE(sound.ChannelPan[13], 64);
        QVERIFY(sound.ChannelPan.isEmpty(12));
        QCOMPARE(sound.CurrentChannel, 0);
        QCOMPARE(sound.CurrentVelocity, 0);
    }

    // Whatever struck a note, the last sweep releases it, once for every strike still sounding,
    // on its own channel and note; the fatal-signal path hands over the same releases and
    // changes nothing.
    void releaseSounding_data()
    {
        QTest::addColumn<QList<uint>>("sent");
        QTest::addColumn<QList<uint>>("releases");
        const uint on36 = noteOn(13, 36);
        const uint on37 = noteOn(13, 37);
        const uint off36 = noteRelease(13, 36);
        const uint off37 = noteRelease(13, 37);
        QTest::newRow("nothing sounded") << QList<uint>() << QList<uint>();
        QTest::newRow("a key held, a second swept") << QList<uint> {on36, on37} << QList<uint> {off36, off37};
        // Releases come out by channel and then by note, not in the order of the strikes, so 36
        // precedes 37 here too.
        QTest::newRow("swept in the other direction") << QList<uint> {on37, on36} << QList<uint> {off36, off37};
        QTest::newRow("released already") << QList<uint> {on36, off36} << QList<uint>();
        QTest::newRow("struck twice, released once") << QList<uint> {on36, on36, off36} << QList<uint> {off36};
        // The tally is a count per note, not a flag: two strikes without a release need two
        // releases.
        QTest::newRow("struck twice") << QList<uint> {on36, on36} << QList<uint> {off36, off36};
        // A strike at velocity 0 is the same word as a release. With nothing sounding it must
        // leave the count at zero, not push it below.
        QTest::newRow("struck at volume 0") << QList<uint> {off36} << QList<uint>();
        QTest::newRow("a note-off releases too")
            << QList<uint> {on36, Piano1::pack(Midi::NoteOff + 13, 36, 64)} << QList<uint>();
        // Velocity 1 is still a strike, and the releases follow the channels upwards: 0, 13, 15.
        QTest::newRow("each on its own channel")
            << QList<uint> {on36, noteOn(0, 36, 90), noteOn(15, 112, 1)}
            << QList<uint> {noteRelease(0, 36), off36, noteRelease(15, 112)};
        QTest::newRow("a release of another channel leaves it on")
            << QList<uint> {on36, noteRelease(0, 36)} << QList<uint> {off36};
        QTest::newRow("program change and pan are no notes")
            << QList<uint> {programChange(13, 36), panChange(13, 64)} << QList<uint>();
    }
    void releaseSounding()
    {
        QFETCH(QList<uint>, sent);
        QFETCH(QList<uint>, releases);
        const std::vector<MidiShortMessage> expected(releases.begin(), releases.end());
        RecordingPort port;
        Piano1 sound(port, ProfileFile({}));
        sound.OpenMidiOut();
        for (const uint message : sent)
            sound.stageAndSend(Midi::status(message), Midi::data1(message), Midi::data2(message));
        // Drops the strikes from the log, so that what follows holds the releases alone.
        port.clear();

        // The signal path has to be tried first, because the ordinary sweep empties the tally. Its
        // releases are logged in signalSent, apart from the usual calls, and the notes still count
        // as sounding afterwards.
        QCOMPARE(sound.releaseSoundingFromSignalHandler(), int(expected.size()));
        QCOMPARE(port.signalSent, expected);
        QVERIFY(port.calls.empty());
        QCOMPARE(sound.sounding().any(), !expected.empty());

        sound.releaseSounding();
        QCOMPARE(port.sent, expected);
        QVERIFY(!sound.sounding().any());
        port.clear();
        // With the tally empty, another sweep on either path sends nothing, so no note is released
        // twice.
        sound.releaseSounding();
        QCOMPARE(sound.releaseSoundingFromSignalHandler(), 0);
        QVERIFY(port.calls.empty());
        QVERIFY(port.signalSent.empty());
    }

    // The note is still held when the port closes, yet neither sweep may send to a closed port.
    void nothingIsReleasedOnceClosed()
    {
        RecordingPort port;
        Piano1 sound(port, ProfileFile({}));
        sound.OpenMidiOut();
        sound.stageAndSend(Midi::NoteOn + 13, 36, 100);
        sound.CloseMidiOut();
        port.clear();
        sound.releaseSounding();
        QCOMPARE(sound.releaseSoundingFromSignalHandler(), 0);
        QVERIFY(port.calls.empty());
        QVERIFY(port.signalSent.empty());
    }

    // The result counts the releases the port took, not those due. A refusal gives 0 and keeps the
    // note in the tally, where the ordinary sweep can still find it.
    void aPortWithoutASignalPathTakesNothing()
    {
        RecordingPort port;
        port.takesSignalSends = false;
        Piano1 sound(port, ProfileFile({}));
        sound.OpenMidiOut();
        sound.stageAndSend(Midi::NoteOn + 13, 36, 100);
        QCOMPARE(sound.releaseSoundingFromSignalHandler(), 0);
        QVERIFY(sound.sounding().any());
    }

    void patchNameComesFromTheProfile()
    {
        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath(QStringLiteral("PATCH.INI")).toStdString();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the profile is read. The key has a leading blank before its digit.
        std::ofstream(path) << "[General MIDI]\n 5=My Chorus Piano\n";
        RecordingPort port;
        Piano1 sound(port, ProfileFile(path));
        sound.CurrentChannel = 3;
        sound.ChannelPatch.set(3, 5);
        sound.LookUpPatchName();
        QCOMPARE(sound.PatchName, std::string("My Chorus Piano"));
        // Patch 6 has no entry, and the lookup must clear the name found for patch 5 rather than
        // leave it standing.
        sound.ChannelPatch.set(3, 6);
        sound.LookUpPatchName();
        QCOMPARE(sound.PatchName, std::string());
        // Looking up a name is silent: it selects no instrument on the port.
        QVERIFY(port.calls.empty());
    }
};

QTEST_GUILESS_MAIN(TstPiano1)
#include "tst_piano1.moc"
