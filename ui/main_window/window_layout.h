/*
 * Fixed geometry for the main window as compile-time constants; TwipsRect::toPixels turns each
 * rectangle into pixels by integer division by 15. Every value here is a multiple of 15, so
 * nothing is lost; a value such as 100 would be cut to 6 pixels.
 */
#pragma once

#include "twips.h"

// Where everything on the main window sits, in twips of its client area.
namespace WindowLayout {

// 9405 by 7980 twips gives a client area of 627 by 532 pixels.
inline constexpr int ClientWidth = 9405;
inline constexpr int ClientHeight = 7980;

inline constexpr TwipsRect Panel3D3 {0, 120, 9390, 3375};
inline constexpr int Line1Y = 4800;
inline constexpr int Line1Right = 9360;
inline constexpr TwipsRect Combo1 {120, 4440, 3255, 315};
inline constexpr TwipsRect Command1 {8040, 4200, 1215, 495};
// Spans 4920 to 7815 from top to bottom, ending level with LabelOctave (7560 + 255), so a control
// moved lower would show beneath it.
inline constexpr TwipsRect Picture1 {120, 4920, 9135, 2895};
inline constexpr TwipsRect HScrollMIDIChannel {120, 5160, 1590, 285};
inline constexpr TwipsRect Label1 {1920, 5160, 555, 195};
inline constexpr TwipsRect MidiChannelOutLabel {120, 5640, 3615, 255};
inline constexpr TwipsRect HScrollVolume {120, 6120, 1575, 285};
inline constexpr TwipsRect Label2 {1800, 6120, 975, 195};
inline constexpr TwipsRect VolumeLabel {120, 6600, 5415, 255};
inline constexpr TwipsRect HScrollOctave {120, 7080, 1560, 285};
inline constexpr TwipsRect Label3 {1800, 7080, 660, 195};
inline constexpr TwipsRect LabelOctave {120, 7560, 5415, 255};
inline constexpr TwipsRect HScrollPatch {6240, 7080, 2325, 285};
inline constexpr TwipsRect Panel3D1 {0, 0, 1215, 375};
inline constexpr TwipsRect HScrollPan {0, 120, 1095, 255};
inline constexpr TwipsRect Image1 {4080, 2520, 480, 480};
inline constexpr TwipsRect PianoMarker {120, 3360, 15, 255};

} // namespace WindowLayout
