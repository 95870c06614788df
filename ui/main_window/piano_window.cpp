#include "piano_window.h"

#include "about_box.h"
#include "instrument_names.h"
#include "key_layout.h"
#include "keyboard_panel.h"
#include "midi_message.h"
#include "number_text.h"
#include "output_text.h"
#include "piano1.h"
#include "pictures.h"
#include "program_font.h"
#include "bgr_colour.h"
#include "horizontal_line.h"
#include "piano_style.h"
#include "window_layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cstdlib>

namespace {

constexpr int StartChannel = 13;
constexpr int StartPatch = 0;
constexpr int StartVolume = 100;
constexpr int StartPan = 64;
constexpr int StartOctave = 2;
constexpr int SemitonesPerOctave = 12;
constexpr int VisibleInstruments = 16;

QString numberText(int value)
{
    return QString::fromStdString(NumberText(value));
}

} // namespace

PianoWindow::PianoWindow(Piano1 &sound, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint)
    , m_sound(sound)
    , m_gestures(sound)
{
    setObjectName(QStringLiteral("PianoWindow"));
    setWindowTitle(QStringLiteral(ZOLVETRA_TITLE));
    setWindowIcon(Pictures::windowIcon());
    setFont(programFont());

    // Shared by the list and the scroll bars; a widget whose style goes away falls back to the
    // application's, so the order in which the window's children are deleted does not matter.
    m_style = new PianoStyle;
    m_style->setParent(this);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(fromTwips(WindowLayout::ClientWidth), fromTwips(WindowLayout::ClientHeight));
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, fromBgr(PanelGrey));
    client->setPalette(palette);
    setCentralWidget(client);

    createMenus();
    createKeyboard(client);
    createInstrumentList(client);
    createSoundControls(client);
    createOptionsArea(client);
    connectSoundControls();
    // The keyboard panel, made first, leads the focus ring and has the first focus, so that the
    // computer keys play from the start and a digit typed then is a note, not an instrument
    // chosen from the list. Tab goes on to the list and comes back after the options toggle.
    m_keyboard->setFocus(Qt::OtherFocusReason);

    setFixedSize(sizeHint());
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

// The keyboard panel uses the gestures up to its last focus and hide events, which the window's
// own teardown would send after the gestures are gone.
PianoWindow::~PianoWindow()
{
    delete m_keyboard;
}

void PianoWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("File"));
    // A menu is a window of its own and does not take the main window's font by itself.
    file->setFont(programFont());
    QAction *exit = file->addAction(QStringLiteral("Выход"));
    exit->setObjectName(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Помощь"));
    help->setObjectName(QStringLiteral("help"));
    help->setFont(programFont());
    QAction *about = help->addAction(QStringLiteral("О программе"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, &PianoWindow::showAbout);
}

void PianoWindow::createKeyboard(QWidget *client)
{
    // Image1 only holds the drag icon; the keyboard panel, made after it, lies on top of it.
    m_image1 = new QLabel(client);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image1->setGeometry(WindowLayout::Image1.toPixels());
    m_image1->setPixmap(Pictures::pixmap(QStringLiteral("drag-icon"), devicePixelRatioF()));

    m_keyboard = new KeyboardPanel(m_gestures, client);
    m_keyboard->setToolTipText([this] { return outputText(m_sound.outputInUse()); });
    m_keyboard->setObjectName(QStringLiteral("Panel3D3"));
    m_keyboard->setGeometry(WindowLayout::Panel3D3.toPixels());

    m_marker = new QLabel(client);
    m_marker->setObjectName(QStringLiteral("Piano"));
    m_marker->setGeometry(WindowLayout::PianoMarker.toPixels());
    m_marker->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_marker->setAlignment(Qt::AlignCenter);
    m_marker->setAutoFillBackground(true);
    QPalette palette = m_marker->palette();
    palette.setColor(QPalette::Window, fromBgr(MarkerBlue));
    m_marker->setPalette(palette);
}

void PianoWindow::createInstrumentList(QWidget *client)
{
    m_combo1 = new QComboBox(client);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setGeometry(WindowLayout::Combo1.toPixels());
    m_combo1->setStyle(m_style);
    m_combo1->setMaxVisibleItems(VisibleInstruments);
    for (const char *name : InstrumentNames)
        m_combo1->addItem(QString::fromLatin1(name));
    m_combo1->setCurrentIndex(-1);

    auto *line = new HorizontalLine(client);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(0, fromTwips(WindowLayout::Line1Y), fromTwips(WindowLayout::Line1Right) + 1, 1);
}

QScrollBar *PianoWindow::createScrollBar(QWidget *parent, const char *name, const TwipsRect &place,
                                         int maximum, int largeChange, int designValue)
{
    auto *bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(place.toPixels());
    bar->setRange(0, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(largeChange);
    bar->setValue(designValue);
    // A thumb drag is one change, at its release; a keyboard user tabs here and uses the arrows.
    bar->setTracking(false);
    // Left and down lower the value, as on any horizontal control; Qt's scroll bars invert it.
    bar->setInvertedControls(false);
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setStyle(m_style);
    return bar;
}

QLabel *PianoWindow::createCaption(QWidget *parent, const char *name, const QString &text,
                                   const TwipsRect &place)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QRect r = place.toPixels();
    // The captions have nothing to their right; let a wider fallback face show the whole word.
    r.setWidth(std::max(r.width(), label->sizeHint().width()));
    r.setHeight(std::max(r.height(), label->sizeHint().height()));
    label->setGeometry(r);
    return label;
}

QLabel *PianoWindow::createValueLabel(QWidget *parent, const char *name, const TwipsRect &place)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place.toPixels());
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void PianoWindow::createSoundControls(QWidget *client)
{
    namespace L = WindowLayout;
    m_channel = createScrollBar(client, "HScrollMIDIChannel", L::HScrollMIDIChannel, 15, 1, 1);
    createCaption(client, "Label1", QStringLiteral("Канал"), L::Label1);
    m_channelLabel = createValueLabel(client, "MidiChannelOutLabel", L::MidiChannelOutLabel);
    m_volume = createScrollBar(client, "HScrollVolume", L::HScrollVolume, 127, 10, 50);
    createCaption(client, "Label2", QStringLiteral("Громкость"), L::Label2);
    m_volumeLabel = createValueLabel(client, "VolumeLabel", L::VolumeLabel);
    m_octave = createScrollBar(client, "HScrollOctave", L::HScrollOctave, 4, 1, 2);
    createCaption(client, "Label3", QStringLiteral("Октава"), L::Label3);
    m_octaveLabel = createValueLabel(client, "LabelOctave", L::LabelOctave);

    // Patch and pan are set by the program only: the patch through the instrument list, the pan
    // at start-up. Their bars exist, hidden, so that the channel change restores them like the rest.
    m_patch = createScrollBar(client, "HScrollPatch", L::HScrollPatch, 127, 10, 1);
    m_patch->hide();
    auto *panContainer = new QWidget(client);
    panContainer->setObjectName(QStringLiteral("Panel3D1"));
    panContainer->setGeometry(L::Panel3D1.toPixels());
    m_pan = createScrollBar(panContainer, "HScrollPan", L::HScrollPan, 127, 10, 0);
    panContainer->hide();
}

void PianoWindow::createOptionsArea(QWidget *client)
{
    m_command1 = new QPushButton(QStringLiteral("Опции"), client);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(WindowLayout::Command1.toPixels());
    m_command1->setCheckable(true);
    connect(m_command1, &QPushButton::toggled, this, &PianoWindow::onOptionsToggled);

    m_picture1 = new QLabel(client);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(WindowLayout::Picture1.toPixels());
    m_picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_picture1->setLineWidth(2);
    m_picture1->setAlignment(Qt::AlignCenter);
    m_picture1->setPixmap(Pictures::pixmap(QStringLiteral("picture1"), devicePixelRatioF()));
    m_picture1->raise();
}

void PianoWindow::connectSoundControls()
{
    connect(m_channel, &QScrollBar::valueChanged, this, &PianoWindow::onChannelChanged);
    connect(m_combo1, &QComboBox::activated, this, &PianoWindow::onInstrumentChosen);
    connect(m_patch, &QScrollBar::valueChanged, this, &PianoWindow::onPatchChanged);
    connect(m_volume, &QScrollBar::valueChanged, this, &PianoWindow::onVolumeChanged);
    connect(m_pan, &QScrollBar::valueChanged, this, &PianoWindow::onPanChanged);
    connect(m_octave, &QScrollBar::valueChanged, this, &PianoWindow::onOctaveChanged);
    connect(m_keyboard, &KeyboardPanel::octaveStepRequested, this, &PianoWindow::stepOctave);
}

void PianoWindow::stepOctave(int octaves)
{
    // The bar's own arrow keys take this way, so the value stays within the bar's range and its
    // handler runs only on a change.
    for (int i = 0; i < std::abs(octaves); ++i)
        m_octave->triggerAction(octaves < 0 ? QAbstractSlider::SliderSingleStepSub
                                            : QAbstractSlider::SliderSingleStepAdd);
}

void PianoWindow::startUp()
{
    m_keyboard->setDragIcon(m_image1->pixmap());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_marker->move(0, 0);
    m_marker->raise();
    m_sound.OpenMidiOut();
    m_channel->setValue(StartChannel);
    m_patch->setValue(StartPatch);
    m_volume->setValue(StartVolume);
    m_pan->setValue(StartPan);
    m_octave->setValue(StartOctave);
    QApplication::restoreOverrideCursor();
}

void PianoWindow::onChannelChanged(int value)
{
    m_sound.CurrentChannel = static_cast<std::int16_t>(value);
    const int channel = m_sound.CurrentChannel;
    m_channelLabel->setText(numberText(channel + 1));
    // Each assignment that changes a bar runs its handler here, already on the new channel.
    m_patch->setValue(m_sound.ChannelPatch[channel]);
    m_volume->setValue(m_sound.ChannelVolume[channel]);
    m_pan->setValue(m_sound.ChannelPan[channel]);
    m_octave->setValue(m_sound.ChannelOctaveOffset[channel] / SemitonesPerOctave);
}

void PianoWindow::onInstrumentChosen(int index)
{
    // The list reports -1 when nothing is chosen; there is no patch below 0 to go to.
    if (index < m_patch->minimum() || index > m_patch->maximum())
        return;
    m_patch->setValue(index);
}

void PianoWindow::onPatchChanged(int value)
{
    const int channel = m_sound.CurrentChannel;
    m_sound.ChannelPatch.set(channel, static_cast<std::int16_t>(value));
    m_sound.LookUpPatchName();
    m_sound.stageAndSend(Midi::ProgramChange + channel, m_sound.ChannelPatch[channel], 0);
}

void PianoWindow::onVolumeChanged(int value)
{
    m_sound.CurrentVelocity = static_cast<std::int16_t>(value);
    m_sound.ChannelVolume.set(m_sound.CurrentChannel, static_cast<std::int16_t>(value));
    m_volumeLabel->setText(numberText(m_sound.CurrentVelocity));
}

void PianoWindow::onPanChanged(int value)
{
    const int channel = m_sound.CurrentChannel;
    m_sound.ChannelPan.set(channel, static_cast<std::int16_t>(value));
    m_sound.stageAndSend(Midi::ControlChange + channel, Midi::PanController,
                         m_sound.ChannelPan[channel]);
}

void PianoWindow::onOctaveChanged(int value)
{
    m_octaveLabel->setText(numberText(value));
    m_sound.ChannelOctaveOffset[m_sound.CurrentChannel] =
        static_cast<std::int16_t>(value * SemitonesPerOctave);
}

void PianoWindow::onOptionsToggled(bool pressedIn)
{
    m_picture1->setVisible(!pressedIn);
}

void PianoWindow::showAbout()
{
    m_keyboard->endGesture();
    // Owned by no window and made anew each time; the main window waits until it is closed.
    AboutBox box;
    box.exec();
}

void PianoWindow::changeEvent(QEvent *event)
{
    // A window that loses the pointer to another window or a dialog must not keep notes sounding.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_keyboard->endGesture();
    QMainWindow::changeEvent(event);
}

void PianoWindow::closeEvent(QCloseEvent *event)
{
    runExitSequence();
    event->accept();
}

void PianoWindow::runExitSequence()
{
    if (m_exited)
        return;
    m_exited = true;
    // Notes still sounding are released while the output is still open: the gesture's own,
    // then whatever else still sounds.
    m_keyboard->endGesture();
    m_sound.releaseSounding();
    emit outputClosing();
    m_sound.CloseMidiOut();
    QCoreApplication::quit();
}
