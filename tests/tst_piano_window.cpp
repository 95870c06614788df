/*
 * Drives the piano window through its widgets and compares what comes out: the packed MIDI
 * messages at a fake output, the channel tables and the label texts. A fixture stacks port, sound
 * and window and runs startUp(); short control scripts, key presses and mouse clicks then act on
 * it as a user would. Messages travel from a widget through the sound object to the port, which
 * records them, so a test can clear that record and see just what one action added. Other tests
 * cover the layout, the wording of the output status and the order of the exit sequence.
 */
#include "fake_system_port.h"
#include "midi_mapper_port.h"
#include "keyboard_panel.h"
#include "midi_message.h"
#include "output_text.h"
#include "piano1.h"
#include "piano_window.h"
#include "recording_port.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Notes what the pointer looked like when the output was opened, to see the busy pointer.
class CursorWatchingPort : public RecordingPort
{
public:
    std::uint32_t open() override
    {
        // Looked at before the base class opens, because the busy pointer is temporary: by the end
        // of startUp() it has to be gone again. overrideCursor() is null when no override is set,
        // hence the check before shape().
        const QCursor *cursor = QApplication::overrideCursor();
        busyAtOpen = cursor && cursor->shape() == Qt::WaitCursor;
        return RecordingPort::open();
    }
    bool busyAtOpen = false;
};

// The program's own route: the mapper in front of a system port that the test connects, with
// no built-in synthesizer.
struct SystemSide
{
    FakeSystemPort system;
};
// SystemSide comes first in the base list because bases are constructed in that order: the system
// port must exist before MidiMapperPort receives it, and it is destroyed after the mapper.
struct RoutedPort : SystemSide, MidiMapperPort
{
    RoutedPort() : MidiMapperPort(system, {}) {}
};

// Builds the whole stack on a chosen port type and starts it, so a test begins in the state that
// startUp() leaves: channel index 13, volume 100, octave 2, with the start-up messages already
// recorded.
template<typename Port>
struct PortFixture
{
    PortFixture()
        : sound(port, ProfileFile({}))
        , window(sound)
    {
        window.startUp();
    }

    template<typename T>
    T *child(const char *name) const
    {
        // Widgets are looked up by object name, so these names are part of what the tests depend
        // on. A wrong name or type aborts the run with the name printed, which lets callers use
        // the result without a null check.
        T *found = window.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QScrollBar *bar(const char *name) const { return child<QScrollBar>(name); }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }

    // The order of these three members matters: sound is built on port and window on sound, and
    // destruction runs the other way round.
    Port port;
    Piano1 sound;
    PianoWindow window;
};
using Fixture = PortFixture<CursorWatchingPort>;

// A user's choice in the instrument list: open the list, move to the entry and press Enter.
void choose(QComboBox *combo, int index)
{
    // Going through the popup makes the combo box emit activated(), which Qt keeps for user
    // choices; setCurrentIndex() on the combo box itself would not. It also allows the entry that
    // is already current to be chosen again.
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    view->setCurrentIndex(view->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
}

// Runs one step of a control script: "choose 40", "channel 0", "step -1", "volume 90", "octave 3".
template<typename Port>
void runStep(PortFixture<Port> &f, const QString &step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    // A missing or non-numeric argument becomes 0. For "step" just the sign counts: "step -1"
    // moves one step down, and anything not negative moves one step up.
    const int value = words.value(1).toInt();
    if (words[0] == QLatin1String("choose"))
        choose(f.template child<QComboBox>("Combo1"), value);
    else if (words[0] == QLatin1String("channel"))
        f.bar("HScrollMIDIChannel")->setValue(value);
    else if (words[0] == QLatin1String("step"))
        f.bar("HScrollMIDIChannel")->triggerAction(value < 0 ? QAbstractSlider::SliderSingleStepSub
                                                             : QAbstractSlider::SliderSingleStepAdd);
    else if (words[0] == QLatin1String("volume"))
        f.bar("HScrollVolume")->setValue(value);
    else if (words[0] == QLatin1String("octave"))
        f.bar("HScrollOctave")->setValue(value);
    else
        qFatal("unknown step %s", qPrintable(step));
}

// The result is empty when times is 0 or negative, so it can be appended to another script without
// a special case.
QStringList repeated(const QString &step, int times)
{
    QStringList steps;
    for (int i = 0; i < times; ++i)
        steps << step;
    return steps;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named X_data fills the table for X, which
// then runs once per row. The class has no data members; tests that need a window build their own,
// so rows and tests do not depend on each other's order.
class TstPianoWindow : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        // Each rectangle is x, y, width, height relative to the parent widget, which is why the
        // pan bar at (0, 8) is measured inside its container and not from the window's corner.
        QTest::addColumn<QRect>("pixels");
        QTest::newRow("keyboard panel") << "Panel3D3" << QRect(0, 8, 626, 225);
        QTest::newRow("instrument list") << "Combo1" << QRect(8, 296, 217, 21);
        QTest::newRow("options toggle") << "Command1" << QRect(536, 280, 81, 33);
        // The picture spans y 328 up to 328 + 193 = 521, the same bottom edge as the octave label
        // at 504 + 17. Moving one of the option controls therefore means checking that the picture
        // still covers it.
        QTest::newRow("picture") << "Picture1" << QRect(8, 328, 609, 193);
        QTest::newRow("channel bar") << "HScrollMIDIChannel" << QRect(8, 344, 106, 19);
        QTest::newRow("channel label") << "MidiChannelOutLabel" << QRect(8, 376, 241, 17);
        QTest::newRow("volume bar") << "HScrollVolume" << QRect(8, 408, 105, 19);
        QTest::newRow("volume label") << "VolumeLabel" << QRect(8, 440, 361, 17);
        QTest::newRow("octave bar") << "HScrollOctave" << QRect(8, 472, 104, 19);
        QTest::newRow("octave label") << "LabelOctave" << QRect(8, 504, 361, 17);
        QTest::newRow("patch bar") << "HScrollPatch" << QRect(416, 472, 155, 19);
        QTest::newRow("pan container") << "Panel3D1" << QRect(0, 0, 81, 25);
        QTest::newRow("pan bar in its container") << "HScrollPan" << QRect(0, 8, 73, 17);
        QTest::newRow("drag icon image") << "Image1" << QRect(272, 168, 32, 32);
        QTest::newRow("marker moved to the corner") << "Piano" << QRect(0, 0, 1, 17);
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, pixels);
        // The window is not shown here, so the geometry has to be in place after construction and
        // startUp(), without waiting for a layout pass.
        Fixture f;
        QCOMPARE(f.child<QWidget>(qPrintable(name))->geometry(), pixels);
    }

    void window()
    {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("Zolvetra"));
        QCOMPARE(f.window.centralWidget()->size(), QSize(627, 532));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
        QVERIFY(!(f.window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.window.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.window.centralWidget()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
        const QFont font = f.child<QLabel>("Label2")->font();
        QVERIFY(font.bold());
        QCOMPARE(font.pointSizeF(), 8.25);

        QStringList menus;
        for (QAction *menu : f.window.menuBar()->actions()) {
            menus << menu->text();
            // A menu is a window of its own: it takes the bold face only when given it.
            QVERIFY(menu->menu()->font().bold());
            for (QAction *item : menu->menu()->actions())
                menus << item->text();
        }
        // Each menu title is followed by its own items, so one flat list checks both nesting and
        // order. The outer parentheses keep the preprocessor from taking the commas in the braces
        // as macro arguments.
        QCOMPARE(menus, (QStringList {"Файл", "Выход", "Помощь", "О программе"}));
        QCOMPARE(f.child<QPushButton>("Command1")->text(), QStringLiteral("Опции"));
        QCOMPARE(f.text("Label1"), QStringLiteral("Канал"));
        QCOMPARE(f.text("Label2"), QStringLiteral("Громкость"));
        QCOMPARE(f.text("Label3"), QStringLiteral("Октава"));
        // isHidden() is used because the window is not shown: isVisible() would be false for every
        // child here and would prove nothing.
        QVERIFY(f.child<QWidget>("HScrollPatch")->isHidden());
        QVERIFY(f.child<QWidget>("Panel3D1")->isHidden());
    }

    void instrumentList()
    {
        Fixture f;
        const QComboBox *combo = f.child<QComboBox>("Combo1");
        QCOMPARE(combo->count(), 128);
        // No entry is selected after start-up, although the channel's patch is already 0; the list
        // shows choices, not the state of the channel.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->itemText(0), QStringLiteral("0=Acoustic Grand Piano"));
        // The trailing spaces belong to the entry's text, so trimming the names would break this
        // comparison.
        QCOMPARE(combo->itemText(4), QStringLiteral("4=Rhodes Piano     "));
        QCOMPARE(combo->itemText(25), QStringLiteral("25=Acoustic Guitar (steel)         "));
        QCOMPARE(combo->itemText(127), QStringLiteral("127=Gunshot"));
        // The row number must equal the number in the text, since a row's index is what ends up as
        // the program number: row 40 gives data byte 0x28.
        for (int i = 0; i < combo->count(); ++i)
            QVERIFY(combo->itemText(i).startsWith(QString::number(i) + QLatin1Char('=')));
    }

    void optionsToggleUncoversTheControls()
    {
        Fixture f;
        // isVisible() is true only when all ancestors are shown too, so the window has to be on
        // screen before the toggle can be judged.
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        auto *toggle = f.child<QPushButton>("Command1");
        QWidget *picture = f.child<QWidget>("Picture1");
        QVERIFY(picture->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(!picture->isVisible());
        QVERIFY(f.bar("HScrollVolume")->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(picture->isVisible());
    }

    void startUp()
    {
        Fixture f;
        QVERIFY(f.port.busyAtOpen);
        // Override cursors form a stack, so a null result shows that each one set during start-up
        // was also restored.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(f.port.calls.front().call, RecordingPort::Call::Open);
        // The status is in the lowest byte and the data bytes follow upwards. 0xCD is a program
        // change on channel index 13 with program 0; 0x00400ABD is a control change on the same
        // channel, controller 0x0A (pan), value 0x40 = 64.
        QCOMPARE(f.port.sent, (std::vector<MidiShortMessage> {0x000000CD, 0x00400ABD}));
        QCOMPARE(f.sound.CurrentChannel, 13);
        QCOMPARE(f.sound.CurrentVelocity, 100);
        QCOMPARE(f.sound.ChannelPatch[13], 0);
        // A stored 0 and an entry that was never set both matter, so the value alone is not
        // enough: channel 13 holds patch 0 and yet is not empty.
        QVERIFY(!f.sound.ChannelPatch.isEmpty(13));
        QCOMPARE(f.sound.ChannelVolume[13], 100);
        QCOMPARE(f.sound.ChannelPan[13], 64);
        // The table holds semitones, not octaves: octave 2 times 12 is 24.
        QCOMPARE(f.sound.ChannelOctaveOffset[13], 24);
        for (int channel = 0; channel < ChannelTable::Entries; ++channel) {
            if (channel == 13)
                continue;
            QVERIFY(f.sound.ChannelPatch.isEmpty(channel) && f.sound.ChannelVolume.isEmpty(channel)
                    && f.sound.ChannelPan.isEmpty(channel));
            QCOMPARE(f.sound.ChannelOctaveOffset[channel], 0);
        }
        // The label counts channels from 1 while the tables count from 0, so index 13 reads 14.
        // The leading space is part of the expected text.
        QCOMPARE(f.text("MidiChannelOutLabel"), QStringLiteral(" 14"));
        QCOMPARE(f.text("VolumeLabel"), QStringLiteral(" 100"));
        // The octave bar stands at 2 even before startUp(), and a scroll bar emits no valueChanged
        // for an unchanged value, yet the label must be filled by now.
        QCOMPARE(f.text("LabelOctave"), QStringLiteral(" 2"));
        QCOMPARE(f.child<QComboBox>("Combo1")->currentIndex(), -1);
    }

    void labelsAreEmptyUntilTheirHandlerRuns()
    {
        // Built by hand and not with the fixture, because the fixture would call startUp(), and
        // the state before it is what is checked here.
        RecordingPort port;
        Piano1 sound(port, ProfileFile({}));
        PianoWindow window(sound);
        for (const char *name : {"MidiChannelOutLabel", "VolumeLabel", "LabelOctave"})
            QVERIFY(window.findChild<QLabel *>(QString::fromLatin1(name))->text().isEmpty());
        QCOMPARE(window.findChild<QScrollBar *>(QStringLiteral("HScrollMIDIChannel"))->value(), 1);
        QCOMPARE(window.findChild<QScrollBar *>(QStringLiteral("HScrollPatch"))->value(), 1);
        QCOMPARE(window.findChild<QScrollBar *>(QStringLiteral("HScrollVolume"))->value(), 50);
        QCOMPARE(window.findChild<QScrollBar *>(QStringLiteral("HScrollPan"))->value(), 0);
        QCOMPARE(window.findChild<QScrollBar *>(QStringLiteral("HScrollOctave"))->value(), 2);
        // Constructing the sound and the window must not touch the port; opening it is left to
        // startUp().
        QVERIFY(port.calls.empty());
    }

    void controlScripts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<uint>>("sent");
        QTest::addColumn<QStringList>("labels"); // channel, volume, octave
        // Gives channel 13 values that differ from those of an unused channel, so that leaving it
        // and coming back shows in both messages and labels.
        const QStringList used {"choose 40", "volume 90", "octave 3"};
        QTest::newRow("violin on channel index 13")
            << QStringList {"choose 40"} << QList<uint> {0x000028CD} << QStringList {" 14", " 100", " 2"};
        // Channel 13 already has patch 0 from start-up, so choosing entry 0 changes the list's
        // selection but not the patch.
        QTest::newRow("choosing the current patch sends nothing")
            << QStringList {"choose 0"} << QList<uint> {} << QStringList {" 14", " 100", " 2"};
        QTest::newRow("choosing the same entry again sends nothing more")
            << QStringList {"choose 40", "choose 40"} << QList<uint> {0x000028CD}
            << QStringList {" 14", " 100", " 2"};
        // Changing channel brings back its stored patch and pan, with zeros for an unused one.
        // Here patch goes 40 to 0 and pan 64 to 0, so both are sent, on channel 0; the volume and
        // octave steps add no message.
        QTest::newRow("jump from 13 to 0")
            << used + QStringList {"channel 0"} << QList<uint> {0x000028CD, 0x000000C0, 0x00000AB0}
            << QStringList {" 1", " 0", " 0"};
        QTest::newRow("jump 13 to 0 and back restores channel 13")
            << used + QStringList {"channel 0", "channel 13"}
            << QList<uint> {0x000028CD, 0x000000C0, 0x00000AB0, 0x000028CD, 0x00400ABD}
            << QStringList {" 14", " 90", " 3"};
        // The step from 13 to 12 changes patch and pan and sends both. The other twelve steps go
        // from zeros to zeros, and unchanged values are not sent again.
        QTest::newRow("stepping down sends only on channel index 12")
            << used + repeated(QStringLiteral("step -1"), 13)
            << QList<uint> {0x000028CD, 0x000000CC, 0x00000ABC} << QStringList {" 1", " 0", " 0"};
        // Patch is 0 on both sides, so the step to 14 sends just the pan change from 64 to 0. The
        // step to 15 changes neither value, and the last two stop at the bar's maximum.
        QTest::newRow("stepping past the top stays on 15")
            << repeated(QStringLiteral("step 1"), 4) << QList<uint> {0x00000ABE}
            << QStringList {" 16", " 0", " 0"};
        QTest::newRow("a never-used channel restores zeros")
            << QStringList {"channel 5"} << QList<uint> {0x00000AB5} << QStringList {" 6", " 0", " 0"};
        // Volume is kept as the velocity and octave as a key offset. Both act on notes struck
        // later, which is why moving them alone leaves the output silent.
        QTest::newRow("volume and octave send nothing")
            << QStringList {"volume 0", "octave 4", "octave 0"} << QList<uint> {}
            << QStringList {" 14", " 0", " 0"};
    }
    void controlScripts()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, sent);
        QFETCH(QStringList, labels);
        Fixture f;
        // Drops the messages of startUp(), so that the comparison sees just those of the script.
        f.port.clear();
        for (const QString &step : script)
            runStep(f, step);
        QCOMPARE(QList<uint>(f.port.sent.begin(), f.port.sent.end()), sent);
        QCOMPARE((QStringList {f.text("MidiChannelOutLabel"), f.text("VolumeLabel"), f.text("LabelOctave")}),
                 labels);
    }

    // A destination connected later hears what the controls set: for each channel that has
    // had its instrument or its pan sent, the program change and the pan, as the channel
    // tables hold them.
    void newDestinationHearsTheControls_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<uint>>("replay");
        QTest::newRow("start-up only") << QStringList {} << QList<uint> {0x000000CD, 0x00400ABD};
        // The replay goes by channel number, not by order of use: channel 0 comes before 13
        // although 13 was set up first.
        QTest::newRow("violin on 13, then channel 0")
            << QStringList {"choose 40", "channel 0"}
            << QList<uint> {0x000000C0, 0x00000AB0, 0x000028CD, 0x00400ABD};
        // Moving to channel 5 sent just a pan, but the replay adds a program change with 0 as
        // well, so a new destination gets a full pair for each channel it hears about.
        QTest::newRow("a channel that only had its pan sent")
            << QStringList {"channel 5"} << QList<uint> {0x000000C5, 0x00000AB5, 0x000000CD, 0x00400ABD};
        QTest::newRow("the last instrument of each channel")
            << QStringList {"choose 40", "channel 2", "choose 7", "channel 13"}
            << QList<uint> {0x000007C2, 0x00000AB2, 0x000028CD, 0x00400ABD};
    }
    void newDestinationHearsTheControls()
    {
        QFETCH(QStringList, script);
        QFETCH(QList<uint>, replay);
        PortFixture<RoutedPort> f;
        for (const QString &step : script)
            runStep(f, step);
        std::vector<MidiShortMessage> &sent = f.port.system.sent;
        // Cleared after the script and before the connection, so that what remains is the replay
        // alone.
        sent.clear();
        f.port.system.change(true, true);
        QCOMPARE(QList<uint>(sent.begin(), sent.end()), replay);
    }

    void channelsKeepTheirOwnSettings()
    {
        Fixture f;
        for (const char *step : {"choose 40", "volume 90", "octave 4", "channel 2", "octave 1", "volume 30"})
            runStep(f, QString::fromLatin1(step));
        QCOMPARE(f.sound.ChannelOctaveOffset[13], 48);
        QCOMPARE(f.sound.ChannelOctaveOffset[2], 12);
        QCOMPARE(f.sound.ChannelVolume[13], 90);
        // CurrentVelocity follows the selected channel, here 2, while the table still keeps 90 for
        // channel 13; selecting 13 again below brings that 90 back.
        QCOMPARE(f.sound.CurrentVelocity, 30);
        QCOMPARE(f.bar("HScrollPatch")->value(), 0);
        // The list does not follow the channel: it still shows what was chosen last.
        QCOMPARE(f.child<QComboBox>("Combo1")->currentIndex(), 40);
        runStep(f, QStringLiteral("channel 13"));
        QCOMPARE(f.bar("HScrollPatch")->value(), 40);
        QCOMPARE(f.bar("HScrollOctave")->value(), 4);
        QCOMPARE(f.sound.CurrentVelocity, 90);
    }

    void arrowKeysOnAFocusedBar()
    {
        Fixture f;
        f.port.clear();
        QScrollBar *channel = f.bar("HScrollMIDIChannel");
        // Focus policies are bit masks and the stronger ones include TabFocus, so the bit is
        // tested and not the whole value.
        QCOMPARE(channel->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QTest::keyClick(channel, Qt::Key_Left);
        QCOMPARE(f.sound.CurrentChannel, 12);
        QCOMPARE(f.port.sent, (std::vector<MidiShortMessage> {0x00000ABC}));
        // Moving to the unused channel 12 brought the volume down to 0, so one page step gives 0 +
        // 10 = 10.
        QTest::keyClick(f.bar("HScrollVolume"), Qt::Key_PageUp);
        QCOMPARE(f.text("VolumeLabel"), QStringLiteral(" 10"));
    }

    void outputTexts_data()
    {
        using Kind = MidiOutputInUse::Kind;
        // The enum travels through the table as an int and is cast back in outputTexts().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("audioOutput");
        QTest::addColumn<QStringList>("destinations");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing plays") << int(Kind::Nothing) << QString() << QStringList()
            << QStringLiteral("Звук не выводится: нет ни подключённого синтезатора, ни встроенного");
        // An empty audio output name together with BuiltInSynth is what selects the "starting"
        // wording; once a name is known, the text says where the sound goes.
        QTest::newRow("built-in, starting") << int(Kind::BuiltInSynth) << QString() << QStringList()
            << QStringLiteral("Звук: встроенный синтезатор (запускается)");
        QTest::newRow("built-in on JACK") << int(Kind::BuiltInSynth) << QStringLiteral("jack") << QStringList()
            << QStringLiteral("Звук: встроенный синтезатор, вывод в JACK");
        QTest::newRow("built-in on Pulse") << int(Kind::BuiltInSynth) << QStringLiteral("pulseaudio") << QStringList()
            << QStringLiteral("Звук: встроенный синтезатор, вывод в PulseAudio или PipeWire");
        QTest::newRow("built-in on ALSA") << int(Kind::BuiltInSynth) << QStringLiteral("alsa") << QStringList()
            << QStringLiteral("Звук: встроенный синтезатор, вывод в ALSA");
        QTest::newRow("two destinations") << int(Kind::Destinations) << QString()
            << QStringList {QStringLiteral("FLUID Synth (812):Synth input port (812:0)"), QStringLiteral("qsynth:midi_in")}
            << QStringLiteral("Звук: MIDI-выход подключён к «FLUID Synth (812):Synth input port (812:0)», «qsynth:midi_in»");
        // With no names the sentence ends after the verb, without an empty pair of quotation
        // marks.
        QTest::newRow("destination without a name") << int(Kind::Destinations) << QString() << QStringList()
            << QStringLiteral("Звук: MIDI-выход подключён");
    }

    void outputTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, audioOutput);
        QFETCH(QStringList, destinations);
        QFETCH(QString, text);
        MidiOutputInUse output {MidiOutputInUse::Kind(kind), audioOutput.toStdString(), {}};
        for (const QString &name : destinations)
            output.destinations.push_back(name.toStdString());
        QCOMPARE(outputText(output), text);
    }

    // The keyboard's tooltip asks at the moment it shows, so it follows the connections.
    void keyboardTooltipFollowsTheConnections()
    {
        PortFixture<RoutedPort> f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        KeyboardPanel *keyboard = f.window.keyboard();
        const QPoint at(5, 5);
        // Sends the tooltip event straight to the keyboard, so the test needs neither a real
        // pointer nor the usual hover delay. The event carries both the local and the global
        // position of the same point.
        const auto hover = [&] {
            QHelpEvent help(QEvent::ToolTip, at, keyboard->mapToGlobal(at));
            QApplication::sendEvent(keyboard, &help);
        };
        hover();
        // Nothing is connected and this route has no built-in synthesizer, so the text must match
        // that of a default-constructed output state. The comparison is retried while events run,
        // since the tip need not be up at once.
        QTRY_COMPARE(QToolTip::text(), outputText({}));

        f.port.system.names = {"FLUID Synth (812):Synth input port (812:0)"};
        f.port.system.change(true, true);
        hover();
        QTRY_COMPARE(QToolTip::text(),
                     QStringLiteral("Звук: MIDI-выход подключён к «FLUID Synth (812):Synth input port (812:0)»"));

    }

    void exit_data()
    {
        QTest::addColumn<bool>("throughTheMenu");
        QTest::newRow("menu Exit") << true;
        QTest::newRow("window closed") << false;
    }
    void exit()
    {
        QFETCH(bool, throughTheMenu);
        Fixture f;
        f.window.show();
        QAction *exitAction = f.window.findChild<QAction *>(QStringLiteral("Exit"));
        if (throughTheMenu)
            exitAction->trigger();
        else
            f.window.close();
        QCOMPARE(f.port.calls.back().call, RecordingPort::Call::Close);
        // The window object outlives its closing, so its handlers can still be reached. A second
        // close, the menu action and a channel change, which would otherwise send messages, must
        // add nothing after Close.
        const std::size_t calls = f.port.calls.size();
        f.window.close();
        exitAction->trigger();
        f.bar("HScrollMIDIChannel")->setValue(0);
        QCOMPARE(f.port.calls.size(), calls);
        QVERIFY(f.sound.isClosed());
    }

    // The exit sequence releases the gesture's notes, in the order they sounded, then whatever
    // else still sounds (a note struck by other means than the pointer), says that the output
    // is about to close only once every release went, and then closes it.
    void exitReleasesEveryNoteBeforeTheClose()
    {
        Fixture f;
        f.window.show();
        // Both keys are still sounding at the exit: moving on to 13 does not release 12. With the
        // offset of 24 they are notes 36 and 37, or 0x24 and 0x25 in the expected releases.
        f.window.gesture().press(12);
        f.window.gesture().move(13);
        f.sound.stageAndSend(Midi::NoteOn, 60, 100);
        // Forgets the recorded strikes but not the sounding notes, which the sound object and the
        // gesture track for themselves.
        f.port.clear();
        std::size_t callsWhenClosing = 0;
        // Notes how many calls the port had at the moment of the signal, which places the signal
        // between two entries of the record.
        connect(&f.window, &PianoWindow::outputClosing, this,
                [&] { callsWhenClosing = f.port.calls.size(); });
        f.window.close();
        using C = RecordingPort::Call;
        // A release is a note-on with velocity 0. The first two are on channel index 13; the third
        // is note 60 = 0x3C on channel 0, because the plain NoteOn status was staged for it.
        const std::vector<RecordingPort::Entry> expected {
            {C::Send, 0x0000249D}, {C::Send, 0x0000259D}, {C::Send, 0x00003C90}, {C::Close, 0}};
        QCOMPARE(f.port.calls, expected);
        // Four entries less the final Close leaves 3: the signal must come after the third release
        // and before the port is closed.
        QCOMPARE(callsWhenClosing, expected.size() - 1);
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstPianoWindow)
#include "tst_piano_window.moc"
