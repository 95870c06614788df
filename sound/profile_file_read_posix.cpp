/*
 * Sizes a string from fstat, capped at limit, and fills it from the open descriptor until it is
 * full or the file ends.
 */
#include "profile_file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> readProfilePrefix(const std::filesystem::path &path, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // A 100-byte file with a limit of 65536 gets 100 bytes; an empty one gives an empty
        // string, which differs from nothing.
        text.emplace(static_cast<std::size_t>(
                         std::min<std::uintmax_t>(static_cast<std::uintmax_t>(status.st_size), limit)),
                     '\0');
        std::size_t filled = 0;
        while (filled < text->size()) {
            const ssize_t got = ::read(fd, text->data() + filled, text->size() - filled);
            // A signal interrupted the read before any byte came, so it is tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        // Drops the zeros left over when the file shrank after fstat or a read failed.
        text->resize(filled);
    }
    ::close(fd);
    return text;
}
