/*
 * Checks the key tables while compiling, so an entry that breaks a rule stops the build instead of
 * misplaying at run time.
 */
#include "computer_key_map.h"

#include "key_layout.h"

namespace {

constexpr bool keysOnThePanel()
{
    for (const ComputerKeyMap::Entry &entry : ComputerKeyMap::Table)
        if (entry.key < 0 || entry.key >= KeyLayout::KeyCount)
            return false;
    return true;
}

// keyFor returns the first match, so a repeated code would hide its later entry. Two codes may
// share a panel key, as Comma and Q do with 24.
constexpr bool eachCodeOnce()
{
    const auto &table = ComputerKeyMap::Table;
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].code == table[j].code)
                return false;
    return true;
}

constexpr bool octaveKeysPlayNothing()
{
    // A step of 0 is refused because octaveStepFor returns 0 for keys that step nothing.
    for (const ComputerKeyMap::OctaveKey &octaveKey : ComputerKeyMap::OctaveKeys)
        if (ComputerKeyMap::keyFor(octaveKey.code) != ComputerKeyMap::Unmapped || octaveKey.step == 0)
            return false;
    return true;
}

} // namespace

static_assert(keysOnThePanel(), "every computer key plays a key of the panel");
static_assert(eachCodeOnce(), "a physical key plays one panel key");
static_assert(octaveKeysPlayNothing(), "an octave key steps the octave and plays no key");
