// Asks the key table for the key under arbitrary points, both anywhere in the int range and
// folded onto the panel and its surroundings, and checks each answer against every key's
// rectangle: a returned key contains the point, a black key wins over the white ones beneath it,
// of two overlapping white keys the right-hand one wins, and -1 comes only where no key is.

#include "key_layout.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char *what, int x, int y, int key)
{
    std::fprintf(stderr, "key_layout_fuzzer: %s at (%d, %d), key %d\n", what, x, y, key);
    std::abort();
}

constexpr auto Rects = [] {
    std::array<KeyRect, KeyLayout::KeyCount> rects {};
    for (int k = 0; k < KeyLayout::KeyCount; ++k)
        rects[k] = KeyLayout::pixels(k);
    return rects;
}();

// The expected answer, from every rectangle in turn.
int expectedKeyAt(int x, int y)
{
    int white = -1;
    for (int k = 0; k < KeyLayout::KeyCount; ++k) {
        if (!Rects[k].contains(x, y))
            continue;
        if (KeyLayout::isBlack(k))
            return k;
        white = k;
    }
    return white;
}

void check(int x, int y)
{
    const int key = KeyLayout::keyAt(x, y);
    if (key < -1 || key >= KeyLayout::KeyCount)
        broken("no such key", x, y, key);
    if (key >= 0 && !Rects[key].contains(x, y))
        broken("the key's rectangle does not contain the point", x, y, key);
    if (key != expectedKeyAt(x, y))
        broken("another key lies on top at this point", x, y, key);
}

// Onto the keys' extent with a margin of 64 pixels all round, where every edge lies.
int folded(int value, int extent)
{
    const long long span = extent + 128;
    return static_cast<int>(((static_cast<long long>(value) % span) + span) % span) - 64;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr KeyRect last = KeyLayout::pixels(KeyLayout::KeyCount - 1);
    constexpr int PanelWidth = last.left + last.width;
    constexpr int PanelHeight = last.top + last.height;
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        const int x = input.ConsumeIntegral<int>();
        const int y = input.ConsumeIntegral<int>();
        check(x, y);
        check(folded(x, PanelWidth), folded(y, PanelHeight));
    }
    return 0;
}
