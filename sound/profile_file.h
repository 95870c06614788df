#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Reads one entry of an INI-style profile file: "[section]" headers and "key=value" lines.
// Section and key names match case-insensitively with the blanks around them ignored; the value
// loses its surrounding blanks and one pair of surrounding quotes. The file is optional and may be
// anything: only its first ReadLimit bytes are looked at, and a file that is missing, unreadable,
// binary or malformed simply yields the default. Anything but a regular file (a FIFO, a device,
// a directory) counts as missing, and reading never waits on it.
class ProfileFile
{
public:
    static constexpr std::size_t ReadLimit = 64 * 1024;
    // The caller's buffer holds this many characters, the terminating zero included.
    static constexpr std::size_t ValueCapacity = 255;

    explicit ProfileFile(std::filesystem::path path);

    const std::filesystem::path &path() const { return m_path; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;

    // The same lookup on text already in memory; the file reader and the fuzzer share it.
    static std::string lookUp(std::string_view text, std::string_view section,
                              std::string_view key, std::string_view fallback);

private:
    std::filesystem::path m_path;
};
