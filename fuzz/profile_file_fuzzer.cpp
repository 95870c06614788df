// Feeds arbitrary profile text and names to the profile reader. The input is split at its first
// three zero bytes into section, key, fallback and the file's text; missing parts are empty.
// Besides staying free of memory errors, a lookup must return either the bounded fallback or a
// bounded piece of the text, the same every time, and reading the text from a file must give what
// looking it up in memory gives for its first ReadLimit bytes. A file holding an entry past that
// bound is checked once at start.

#include "profile_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string_view nextPart(std::string_view &rest)
{
    const auto zero = rest.find('\0');
    const std::string_view part = rest.substr(0, zero);
    rest.remove_prefix(zero == std::string_view::npos ? rest.size() : zero + 1);
    return part;
}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "profile_file_fuzzer: %s\n", what);
    std::abort();
}

// One scratch file for the whole run, removed at exit.
const std::filesystem::path &scratchFile()
{
    static const std::filesystem::path path = [] {
        std::error_code error;
        auto dir = std::filesystem::temp_directory_path(error);
        if (error)
            dir = "/tmp";
        return dir / ("zolvetra-profile-fuzz-" + std::to_string(getpid()) + ".ini");
    }();
    static const bool removeAtExit = [] {
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove(scratchFile(), error);
        });
        return true;
    }();
    (void)removeAtExit;
    return path;
}

void writeScratch(std::string_view text)
{
    std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

// The read bound, once: an entry that starts past the first ReadLimit bytes is not seen.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string near = "[S]\nnear=1\n";
    std::string text = near + std::string(ProfileFile::ReadLimit, ';') + "\nfar=2\n";
    writeScratch(text);
    const ProfileFile file(scratchFile());
    if (file.readString("S", "near", "-") != "1" || file.readString("S", "far", "-") != "-")
        broken("the read bound does not hold");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view section = nextPart(rest);
    const std::string_view key = nextPart(rest);
    const std::string_view fallback = nextPart(rest);
    const std::string_view text = rest;

    const std::string found = ProfileFile::lookUp(text, section, key, fallback);
    if (found.size() >= ProfileFile::ValueCapacity)
        broken("the value overflows the caller's buffer");
    if (found != fallback.substr(0, ProfileFile::ValueCapacity - 1)
        && text.find(found) == std::string_view::npos)
        broken("the value is neither the fallback nor a piece of the text");
    if (ProfileFile::lookUp(text, section, key, fallback) != found)
        broken("the same lookup gave two answers");

    // Writing and reading a file costs some thirty lookups; round-trip one input in 32.
    if (size % 32 != 0)
        return 0;
    writeScratch(text);
    const std::string read = ProfileFile(scratchFile()).readString(section, key, fallback);
    if (read != ProfileFile::lookUp(text.substr(0, ProfileFile::ReadLimit), section, key, fallback))
        broken("reading the file and looking up its text disagree");
    return 0;
}
