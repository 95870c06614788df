#include "number_text.h"

std::string NumberText(long long value)
{
    // Work on the magnitude as unsigned so that the most negative value has a magnitude too.
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return (negative ? "-" : " ") + digits;
}
