#include "midi_message.h"
#include "piano1.h"

#include <QtTest>

// The MIDI words every backend reads messages with: what each reader finds in real messages,
// how many bytes each takes on the wire, which ones strike or release a note, and the two
// messages the program makes from scratch.
class TstMidiMessage : public QObject
{
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<MidiShortMessage>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("data1");
        QTest::addColumn<int>("data2");
        // The bytes a port that copies them puts on the wire, as many as the message takes.
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("strike");
        QTest::addColumn<bool>("release");

        QTest::newRow("note-on, channel index 13")
            << MidiShortMessage(0x0064189D) << Midi::NoteOn << 13 << 24 << 100
            << QByteArray::fromHex("9D1864") << true << false;
        QTest::newRow("note-on at velocity 1 still strikes")
            << MidiShortMessage(0x00010090) << Midi::NoteOn << 0 << 0 << 1
            << QByteArray::fromHex("900001") << true << false;
        QTest::newRow("note-on at velocity 0 releases")
            << MidiShortMessage(0x0000249D) << Midi::NoteOn << 13 << 36 << 0
            << QByteArray::fromHex("9D2400") << false << true;
        QTest::newRow("note-off releases, whatever its velocity")
            << MidiShortMessage(0x00403C81) << Midi::NoteOff << 1 << 60 << 64
            << QByteArray::fromHex("813C40") << false << true;
        QTest::newRow("highest channel and values")
            << MidiShortMessage(0x007F7F9F) << Midi::NoteOn << 15 << 127 << 127
            << QByteArray::fromHex("9F7F7F") << true << false;
        QTest::newRow("key pressure is neither")
            << MidiShortMessage(0x00303CA2) << Midi::PolyPressure << 2 << 60 << 48
            << QByteArray::fromHex("A23C30") << false << false;
        QTest::newRow("pan controller")
            << MidiShortMessage(0x00400ABD) << Midi::ControlChange << 13 << Midi::PanController << 64
            << QByteArray::fromHex("BD0A40") << false << false;
        QTest::newRow("all sound off")
            << MidiShortMessage(0x000078B5) << Midi::ControlChange << 5 << Midi::AllSoundOff << 0
            << QByteArray::fromHex("B57800") << false << false;
        QTest::newRow("program change has one data byte")
            << MidiShortMessage(0x000005CD) << Midi::ProgramChange << 13 << 5 << 0
            << QByteArray::fromHex("CD05") << false << false;
        QTest::newRow("channel pressure has one data byte")
            << MidiShortMessage(0x000050D2) << Midi::ChannelPressure << 2 << 80 << 0
            << QByteArray::fromHex("D250") << false << false;
        QTest::newRow("pitch bend centre")
            << MidiShortMessage(0x004000E0) << Midi::PitchBend << 0 << 0 << 64
            << QByteArray::fromHex("E00040") << false << false;
        // The values are seven bits; the bytes go out as they were packed.
        QTest::newRow("data bytes with the high bit set")
            << MidiShortMessage(0x00C0989D) << Midi::NoteOn << 13 << 24 << 64
            << QByteArray::fromHex("9D98C0") << true << false;
        QTest::newRow("the byte above the message is read by nothing")
            << MidiShortMessage(0xFF00249D) << Midi::NoteOn << 13 << 36 << 0
            << QByteArray::fromHex("9D2400") << false << true;
    }
    void readers()
    {
        QFETCH(MidiShortMessage, message);
        QFETCH(int, kind);
        QFETCH(int, channel);
        QFETCH(int, data1);
        QFETCH(int, data2);
        QFETCH(QByteArray, wire);
        QFETCH(bool, strike);
        QFETCH(bool, release);

        QCOMPARE(Midi::status(message), kind + channel);
        QCOMPARE(Midi::kind(message), kind);
        QCOMPARE(Midi::channel(message), channel);
        QCOMPARE(Midi::data1(message), data1);
        QCOMPARE(Midi::data2(message), data2);
        QCOMPARE(Midi::length(message), wire.size());
        QByteArray bytes;
        for (int i = 0; i < Midi::length(message); ++i)
            bytes.append(char(Midi::byte(message, i)));
        QCOMPARE(bytes.toHex(' '), wire.toHex(' '));
        QCOMPARE(Midi::isStrike(message), strike);
        QCOMPARE(Midi::isRelease(message), release);
    }

    // The release the program sends everywhere, and its last word to a synthesizer that steps
    // aside: each packed as Piano1 packs its staged fields, and read back as what it is.
    void madeMessages_data()
    {
        QTest::addColumn<MidiShortMessage>("made");
        QTest::addColumn<MidiShortMessage>("expected");
        QTest::addColumn<MidiShortMessage>("staged");

        QTest::newRow("release of note 36, channel index 13")
            << Midi::release(13, 36) << MidiShortMessage(0x0000249D)
            << Piano1::pack(Midi::NoteOn + 13, 36, 0);
        QTest::newRow("release of the lowest note, lowest channel")
            << Midi::release(0, 0) << MidiShortMessage(0x00000090) << Piano1::pack(Midi::NoteOn, 0, 0);
        QTest::newRow("release of the highest note, highest channel")
            << Midi::release(15, 127) << MidiShortMessage(0x00007F9F)
            << Piano1::pack(Midi::NoteOn + 15, 127, 0);
        QTest::newRow("all sound off, lowest channel")
            << Midi::allSoundOff(0) << MidiShortMessage(0x000078B0)
            << Piano1::pack(Midi::ControlChange, Midi::AllSoundOff, 0);
        QTest::newRow("all sound off, highest channel")
            << Midi::allSoundOff(15) << MidiShortMessage(0x000078BF)
            << Piano1::pack(Midi::ControlChange + 15, Midi::AllSoundOff, 0);
    }
    void madeMessages()
    {
        QFETCH(MidiShortMessage, made);
        QFETCH(MidiShortMessage, expected);
        QFETCH(MidiShortMessage, staged);
        QCOMPARE(made, expected);
        QCOMPARE(made, staged);
    }

    // What the counts of sounding notes rely on: every release the program makes comes back down
    // on the channel and note it was made for.
    void releasesReadBackAsReleases()
    {
        for (int channel = 0; channel < Midi::ChannelCount; ++channel) {
            for (int note = 0; note < Midi::NoteCount; ++note) {
                const MidiShortMessage release = Midi::release(channel, note);
                QVERIFY(Midi::isRelease(release));
                QVERIFY(!Midi::isStrike(release));
                QCOMPARE(Midi::channel(release), channel);
                QCOMPARE(Midi::data1(release), note);
            }
            const MidiShortMessage off = Midi::allSoundOff(channel);
            QCOMPARE(Midi::kind(off), Midi::ControlChange);
            QCOMPARE(Midi::channel(off), channel);
            QCOMPARE(Midi::data1(off), Midi::AllSoundOff);
            QVERIFY(!Midi::isRelease(off));
        }
    }
};

QTEST_GUILESS_MAIN(TstMidiMessage)
#include "tst_midi_message.moc"
