#pragma once

#include <QFont>

// The bold 8.25-point face every window of the program uses. The classic Windows face comes
// first; systems without it fall back to a sans face that has Cyrillic.
QFont programFont();
