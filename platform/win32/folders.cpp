/*
 * Implements the wide-character folder, file and text-conversion calls by turning UTF-16 arguments
 * into UTF-8 strings and handing those to POSIX or the C library. A path call converts its
 * argument first and treats an empty result as failure, so the system is not asked about an empty
 * name. Failures come back in two styles: the underscore functions set errno, while the
 * Windows-named ones set the thread's last error. CreateDirectoryW is built on _wmkdir and
 * translates between the two.
 */
#include "kernel_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include <wide_file_stream.h>

// Folders and files by wide path. Paths arrive in host form and are turned
// into POSIX paths here; results follow the Windows and C run-time rules.

namespace win32 {

// wide_file_stream.h declares this and the next function itself, so its inline stream classes can
// convert text without including the internal header used here.
std::string posixPathFromWideText(LPCWSTR path) { return posixPathFromWide(path); }

std::string narrowTextFromWide(std::u16string_view text) { return utf8FromWide(text); }

namespace {

// The C run-time's mode text ("rb", "w+t", "r, ccs=UTF-8") as fopen takes it:
// the text/binary letters and encoding options have no POSIX meaning.
std::string posixMode(LPCWSTR mode)
{
    // Stopping at the comma keeps letters of an encoding option out of the result: "w+t" gives
    // "w+" and "r, ccs=UTF-8" gives "r". A null mode gives an empty string, which _wfopen refuses.
    std::string out;
    for (std::size_t i = 0; mode != nullptr && mode[i] != 0 && mode[i] != u','; ++i) {
        char16_t c = mode[i];
        if (c == u'r' || c == u'w' || c == u'a' || c == u'+') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace
} // namespace win32

int _wmkdir(LPCWSTR path)
{
    std::string posix = win32::posixPathFromWide(path);
    if (posix.empty()) {
        // CreateDirectoryW reads this errno and reports it as ERROR_PATH_NOT_FOUND.
        errno = ENOENT;
        return -1;
    }
    return ::mkdir(posix.c_str(), 0755) == 0 ? 0 : -1;
}

BOOL CreateDirectoryW(LPCWSTR path, LPVOID)
{
    if (_wmkdir(path) == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // errno still holds the result of _wmkdir because nothing runs in between; a call added before
    // this line could overwrite it. Causes other than these two are reported as access denied.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    std::string posix = win32::posixPathFromWide(path);
    struct stat info {};
    if (posix.empty() || ::stat(posix.c_str(), &info) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // Only the owner's write bit decides read-only, whoever the calling user is.
    if ((info.st_mode & S_IWUSR) == 0) {
        attributes |= FILE_ATTRIBUTE_READONLY;
        // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it goes once another bit is set. A
        // read-only file ends as 0x1, a read-only folder as 0x11.
        attributes &= ~FILE_ATTRIBUTE_NORMAL;
    }
    return attributes;
}

BOOL GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || level != GetFileExInfoStandard || information == nullptr) {
        return FALSE;
    }
    struct stat info {};
    // This is a second stat, so the path may have vanished since the attributes were read; the
    // failure is therefore checked again and nothing is written to the output.
    if (::stat(win32::posixPathFromWide(path).c_str(), &info) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto fileTime = [](const struct timespec& when) {
        constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
        // FILETIME counts 100 ns ticks from 1601, so the epoch is shifted before scaling and
        // nanoseconds are divided by 100. Second 0 of 1970 becomes 116444736000000000 ticks.
        std::uint64_t ticks = (static_cast<std::uint64_t>(when.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
                              static_cast<std::uint64_t>(when.tv_nsec) / 100u;
        return FILETIME {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    };
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = attributes;
    data->ftCreationTime = fileTime(info.st_ctim);
    data->ftLastAccessTime = fileTime(info.st_atim);
    data->ftLastWriteTime = fileTime(info.st_mtim);
    // Widened to unsigned 64 bits so the halves split cleanly: 5 GiB (0x140000000) gives high 1
    // and low 0x40000000.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

int _wstat64i32(LPCWSTR path, struct _stat64i32* status)
{
    std::string posix = win32::posixPathFromWide(path);
    struct stat info {};
    // All three failures, a null status included, end with ENOENT, which replaces whatever errno
    // stat had set.
    if (status == nullptr || posix.empty() || ::stat(posix.c_str(), &info) != 0) {
        errno = ENOENT;
        return -1;
    }
    // Fields not assigned below, such as the device and owner numbers, read as zero.
    std::memset(status, 0, sizeof *status);
    // The file type is mapped to the run-time's own constants and the nine permission bits are
    // kept: a folder with mode 0755 gives 0x41ED. Anything other than a folder or regular file
    // gets no type bit.
    status->st_mode = static_cast<unsigned short>((S_ISDIR(info.st_mode) ? _S_IFDIR : S_ISREG(info.st_mode) ? _S_IFREG : 0) |
                                                  (info.st_mode & 0777));
    status->st_nlink = static_cast<short>(info.st_nlink);
    // The 32-bit size field of this form cannot hold larger files.
    status->st_size = info.st_size > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(info.st_size);
    return 0;
}

std::FILE* _wfopen(LPCWSTR path, LPCWSTR mode)
{
    std::string posix = win32::posixPathFromWide(path);
    std::string posixMode = win32::posixMode(mode);
    if (posix.empty() || posixMode.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(posix.c_str(), posixMode.c_str());
}

// Share flags have no POSIX counterpart: every file is shared.
std::FILE* _wfsopen(LPCWSTR path, LPCWSTR mode, int) { return _wfopen(path, mode); }

// The copy comes from malloc, so the caller releases it with free. Null input gives null.
WCHAR* _wcsdup(LPCWSTR text)
{
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
    }
    return copy;
}

DWORD GetCurrentDirectoryW(DWORD bufferSize, LPWSTR buffer)
{
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::u16string host = win32::hostPathFromPosix(folder);
    // Equality also counts as too small, because the terminator needs one more unit. For a 10-unit
    // path, a buffer of 10 returns 11 and stays untouched, while a buffer of 11 is filled and
    // returns 10.
    if (buffer == nullptr || bufferSize <= host.size()) {
        return static_cast<DWORD>(host.size() + 1);
    }
    host.copy(buffer, host.size());
    // u16string::copy writes no terminator, so it is added here.
    buffer[host.size()] = 0;
    return static_cast<DWORD>(host.size());
}

namespace {

template <typename Out>
int finishConversion(const Out& converted, typename Out::value_type* out, int outSize)
{
    // The size query is answered before the buffer is checked, so callers may pass a null buffer
    // with size 0.
    if (outSize == 0) {
        return static_cast<int>(converted.size());
    }
    if (out == nullptr || outSize < 0 || static_cast<std::size_t>(outSize) < converted.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(converted.begin(), converted.end(), out);
    return static_cast<int>(converted.size());
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int outSize)
{
    if ((codePage != CP_UTF8 && codePage != CP_ACP) || text == nullptr || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator becomes part of the text, so "abc" converts to 4 units. With an
    // explicit length nothing is added, and the output is terminated only if the input was.
    std::size_t size = length == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
    return finishConversion(win32::wideFromUtf8(std::string_view(text, size)), out, outSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int outSize, LPCSTR, BOOL* usedDefault)
{
    if ((codePage != CP_UTF8 && codePage != CP_ACP) || text == nullptr || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // No default character is ever substituted here, so the flag is cleared up front, even for a
    // size query.
    if (usedDefault != nullptr) {
        *usedDefault = FALSE;
    }
    std::size_t size = 0;
    if (length == -1) {
        while (text[size] != 0) {
            ++size;
        }
        // Counts the terminator too, matching the -1 case of MultiByteToWideChar.
        ++size;
    } else {
        size = static_cast<std::size_t>(length);
    }
    return finishConversion(win32::utf8FromWide(std::u16string_view(text, size)), out, outSize);
}
