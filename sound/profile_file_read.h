#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The first `limit` bytes of the profile file, or nothing when it is not a regular file that can
// be opened. The open never waits (a FIFO or a device put where the file should be would block a
// plain open until someone writes) and the kind is checked on the open file, not the name, so
// nothing can swap the file between the check and the read. Each platform opens files its own
// way; the path is the platform's native one (wide on Windows, so any folder name works).
std::optional<std::string> readProfilePrefix(const std::filesystem::path &path, std::size_t limit);
