#include "platform/File.h"
#include "platform/win32/Utf8Names.h"

#include <windows.h>

#include <string>

namespace vitrel {
namespace platform {

namespace {

// Closes a directory search when the listing ends, however it ends.
struct DirectorySearch {
    explicit DirectorySearch(const std::wstring& pattern, WIN32_FIND_DATAW& first)
        : handle(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first,
                                  FindExSearchNameMatch, nullptr, 0))
    {
    }
    ~DirectorySearch()
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    HANDLE handle;
};

// Converts a UTF-16 name to UTF-8; empty when it cannot be converted.
std::string narrowName(const wchar_t* name)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, &narrow[0], length, nullptr, nullptr);
    narrow.pop_back();  // the terminating NUL the count included
    return narrow;
}

} // namespace

bool listDirectory(const char* name, std::vector<DirectoryEntry>& entries)
{
    std::wstring wide;
    if (!name || !widenName(name, wide) || fileKind(name) != FileKind::directory)
        return false;
    std::string prefix = name;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
        prefix += '\\';
    std::wstring pattern = wide;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW item;
    DirectorySearch search(pattern, item);
    if (search.handle == INVALID_HANDLE_VALUE)
        return false;
    std::vector<DirectoryEntry> found;
    do {
        if (wcscmp(item.cFileName, L".") == 0 || wcscmp(item.cFileName, L"..") == 0)
            continue;
        std::string entryName = narrowName(item.cFileName);
        if (entryName.empty())
            continue;
        // A reparse point (a symbolic link or a junction) is followed for its kind.
        bool isLink = (item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        FileKind kind = isLink ? fileKind((prefix + entryName).c_str())
                      : (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory
                      : (item.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)    ? FileKind::other
                                                                           : FileKind::regular;
        found.push_back(DirectoryEntry{entryName, kind, isLink});
    } while (FindNextFileW(search.handle, &item));
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

} // namespace platform
} // namespace vitrel
