#pragma once

#include "midi_port.h"

#include <QString>

// The keyboard's tooltip: where the sound goes now, in the program's language.
QString outputText(const MidiOutputInUse &output);
