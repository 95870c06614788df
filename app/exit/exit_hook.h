#pragma once

// Has the C library call `hook` when the process ends through exit(), and through quick_exit()
// where the C library has it (glibc does; the Windows C runtime that mingw links, msvcrt, has
// only exit()).
void registerExitHook(void (*hook)());
