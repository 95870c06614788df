#pragma once

#include "twips.h"

// Where everything on the about box sits, in twips of its client area. The labels size
// themselves to their text, so only their top-left corners are fixed.
namespace AboutLayout {

inline constexpr int ClientWidth = 6345;
inline constexpr int ClientHeight = 5760;

inline constexpr TwipsRect Image1 {120, 360, 2205, 3345};
inline constexpr TwipsRect Text1 {120, 3840, 6135, 1815};

inline constexpr int LabelLeft = 2520;
inline constexpr int Label1Top = 480;
inline constexpr int Label2Top = 840;
inline constexpr int Label3Top = 1200;

} // namespace AboutLayout
