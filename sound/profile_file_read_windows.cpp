#include "profile_file_read.h"

#include <algorithm>

#include <windows.h>

std::optional<std::string> readProfilePrefix(const std::filesystem::path &path, std::size_t limit)
{
    // A folder cannot be opened this way (that takes FILE_FLAG_BACKUP_SEMANTICS), and a device
    // or a pipe is told apart by its file type below. Others may keep the file open for writing.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> text;
    LARGE_INTEGER size {};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0) {
        text.emplace(static_cast<std::size_t>(
                         std::min<unsigned long long>(static_cast<unsigned long long>(size.QuadPart), limit)),
                     '\0');
        std::size_t filled = 0;
        while (filled < text->size()) {
            DWORD got = 0;
            if (!ReadFile(file, text->data() + filled, static_cast<DWORD>(text->size() - filled), &got,
                          nullptr)
                || got == 0)
                break;
            filled += got;
        }
        text->resize(filled);
    }
    CloseHandle(file);
    return text;
}
