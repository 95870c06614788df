#pragma once

#include "gesture_set.h"
#include "twips.h"

#include <QMainWindow>

class KeyboardPanel;
class Piano1;
class PianoStyle;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;

// The program's window: the keyboard above, the instrument list and the options toggle in the
// middle, and the sound controls below, covered by a picture until the toggle is pressed in.
// The sound-control handlers live here because they read and write one another's controls: a
// channel change restores the four other controls, which runs their handlers in turn.
class PianoWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit PianoWindow(Piano1 &sound, QWidget *parent = nullptr);
    ~PianoWindow() override;

    // Runs once, before the window is first shown: opens the MIDI output and gives the sound
    // controls their start values, whose handlers send the start-up messages.
    void startUp();

    NoteGesture &gesture() { return m_gestures.mouse(); }
    KeyboardPanel *keyboard() const { return m_keyboard; }

signals:
    // The exit sequence has released every note and is about to close the output.
    void outputClosing();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createMenus();
    void createKeyboard(QWidget *client);
    void createInstrumentList(QWidget *client);
    void createSoundControls(QWidget *client);
    void createOptionsArea(QWidget *client);
    QScrollBar *createScrollBar(QWidget *parent, const char *name, const TwipsRect &place,
                                int maximum, int largeChange, int designValue);
    QLabel *createCaption(QWidget *parent, const char *name, const QString &text,
                          const TwipsRect &place);
    QLabel *createValueLabel(QWidget *parent, const char *name, const TwipsRect &place);
    void connectSoundControls();

    void onChannelChanged(int value);
    void onInstrumentChosen(int index);
    void onPatchChanged(int value);
    void onVolumeChanged(int value);
    void onPanChanged(int value);
    void onOctaveChanged(int value);
    void stepOctave(int octaves);
    void onOptionsToggled(bool pressedIn);
    void showAbout();
    void runExitSequence();

    Piano1 &m_sound;
    GestureSet m_gestures;
    bool m_exited = false;

    PianoStyle *m_style = nullptr;
    KeyboardPanel *m_keyboard = nullptr;
    QLabel *m_image1 = nullptr;
    QLabel *m_marker = nullptr;
    QComboBox *m_combo1 = nullptr;
    QPushButton *m_command1 = nullptr;
    QLabel *m_picture1 = nullptr;
    QScrollBar *m_channel = nullptr;
    QScrollBar *m_patch = nullptr;
    QScrollBar *m_volume = nullptr;
    QScrollBar *m_pan = nullptr;
    QScrollBar *m_octave = nullptr;
    QLabel *m_channelLabel = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QLabel *m_octaveLabel = nullptr;
};
