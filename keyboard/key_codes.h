#pragma once

// The physical keys the program plays, numbered as the Linux kernel's input layer numbers them
// (evdev). Those numbers are fixed by the key's place, whatever layout is loaded; for the keys of
// the main block below they are also the PC keyboard's scan codes (set 1), which Windows reports.
// Only the keys this program looks at are named.
namespace KeyCode {

constexpr int Max = 0x2ff;

constexpr int Digit2 = 3;
constexpr int Digit3 = 4;
constexpr int Digit5 = 6;
constexpr int Digit6 = 7;
constexpr int Digit7 = 8;
constexpr int Digit9 = 10;
constexpr int Digit0 = 11;
constexpr int Equal = 13;
constexpr int Q = 16;
constexpr int W = 17;
constexpr int E = 18;
constexpr int R = 19;
constexpr int T = 20;
constexpr int Y = 21;
constexpr int U = 22;
constexpr int I = 23;
constexpr int O = 24;
constexpr int P = 25;
constexpr int LeftBrace = 26;
constexpr int RightBrace = 27;
// Plays nothing: the key between the two rows' first keys.
constexpr int A = 30;
constexpr int S = 31;
constexpr int D = 32;
constexpr int G = 34;
constexpr int H = 35;
constexpr int J = 36;
constexpr int L = 38;
constexpr int Semicolon = 39;
constexpr int Z = 44;
constexpr int X = 45;
constexpr int C = 46;
constexpr int V = 47;
constexpr int B = 48;
constexpr int N = 49;
constexpr int M = 50;
constexpr int Comma = 51;
constexpr int Dot = 52;
constexpr int Slash = 53;
// The arrows, which step the octave: outside the main block, so their scan codes are not these.
constexpr int Left = 105;
constexpr int Right = 106;

// The last scan code of set 1 whose evdev number is the same; past it (and for the extended
// keys, which Windows marks with 0x100) the two numberings part.
constexpr int LastSharedScanCode = 0x58;

} // namespace KeyCode
