/*
 * Finds a key's value in one pass over the text, line by line, returning at the first match.
 * readString() gets the text from readProfilePrefix() and leaves the search to lookUp(), whose
 * only state is whether the current line lies in the wanted section. The helpers work on views
 * into that text; bounded() makes the copy that is returned, for a value and a fallback alike.
 */
#include "profile_file.h"

#include "profile_file_read.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b)
{
    a = trimmed(a);
    b = trimmed(b);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values, which a plain char above 0x7F can have.
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view unquoted(std::string_view value)
{
    // The size test keeps a lone quote from counting as both ends. Quotes that differ, as in
    // "abc', are left in place.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string bounded(std::string_view value)
{
    // At most 254 characters, leaving room for the terminating zero.
    return std::string(value.substr(0, ProfileFile::ValueCapacity - 1));
}

// The name of a "[section]" line, or nothing when the line is not a header.
std::optional<std::string_view> sectionName(std::string_view line)
{
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return line.substr(1, close - 1);
}

} // namespace

ProfileFile::ProfileFile(std::filesystem::path path)
    : m_path(std::move(path))
{
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const
{
    const std::optional<std::string> text = readProfilePrefix(m_path, ReadLimit);
    if (!text)
        return bounded(fallback);
    return lookUp(*text, section, key, fallback);
}

std::string ProfileFile::lookUp(std::string_view text, std::string_view section,
                                std::string_view key, std::string_view fallback)
{
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a newline uses up the rest, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (const auto name = sectionName(line)) {
            // Set anew at each header, so a section that appears twice is searched in both places.
            inSection = sameName(*name, section);
            continue;
        }
        if (!inSection || line.empty() || line.front() == ';')
            continue;
        const auto equals = line.find('=');
        // The first '=' splits the line: path=a=b gives the value a=b. A key with nothing after it
        // yields an empty string, not the fallback.
        if (equals != std::string_view::npos && sameName(line.substr(0, equals), key))
            return bounded(unquoted(trimmed(line.substr(equals + 1))));
    }
    return bounded(fallback);
}
