#pragma once

#include <string>

// Every number the program shows, or uses as a text key, is written this way: a leading "-"
// for a negative number and a leading blank otherwise, then the decimal digits; nothing else.
std::string NumberText(long long value);
