/*
 * Carries out the Windows file calls on POSIX descriptors. Both CreateFile forms turn the path
 * into a POSIX one and share openFile, which wraps the descriptor in a FileObject and returns that
 * as the handle. The other calls get the object back through fileFromHandle. Reads, writes and
 * seeks share the descriptor's one file position, since the overlapped argument is ignored.
 */
#include "kernel_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {
namespace {

// Owns its descriptor: destroying the object closes the file.
class FileObject final : public KernelObject {
public:
    explicit FileObject(int fd) : KernelObject(Kind::File), fd(fd) {}
    ~FileObject() override { ::close(fd); }
    int fd;
};

DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        // A path that runs through something other than a directory is reported like a missing
        // file.
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// Share modes have no POSIX counterpart and are accepted as given.
HANDLE openFile(const std::string& path, DWORD access, DWORD disposition)
{
    // Keeps the descriptor from leaking into programs this process starts with exec.
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
        flags |= O_RDWR;
    } else if (access & GENERIC_WRITE) {
        flags |= O_WRONLY;
    } else {
        // Access without GENERIC_WRITE, even 0, opens for reading.
        flags |= O_RDONLY;
    }
    // CREATE_ALWAYS empties an existing file. Dispositions other than this and OPEN_EXISTING are
    // refused before the file system is touched.
    if (disposition == CREATE_ALWAYS) {
        flags |= O_CREAT | O_TRUNC;
    } else if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        SetLastError(errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    // POSIX lets a directory be opened for reading, so it has to be turned away here. No
    // FileObject owns the descriptor yet, hence the explicit close on this path.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return new FileObject(fd);
}

FileObject* fileFromHandle(HANDLE handle)
{
    return static_cast<FileObject*>(objectFromHandle(handle, KernelObject::Kind::File));
}

} // namespace
} // namespace win32

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE)
{
    return win32::openFile(win32::posixPathFromNarrow(path), access, disposition);
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPVOID, DWORD disposition, DWORD, HANDLE)
{
    return win32::openFile(win32::posixPathFromWide(path), access, disposition);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    auto* object = win32::fileFromHandle(file);
    struct stat info {};
    if (object == nullptr || ::fstat(object->fd, &info) != 0) {
        return INVALID_FILE_SIZE;
    }
    // The size is split into two halves: 5 GiB gives a high part of 1 and a low part of
    // 0x40000000. A caller that passes no sizeHigh gets the low part alone.
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (sizeHigh != nullptr) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    return static_cast<DWORD>(size);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID)
{
    if (read != nullptr) {
        *read = 0;
    }
    auto* object = win32::fileFromHandle(file);
    if (object == nullptr) {
        return FALSE;
    }
    DWORD total = 0;
    auto* bytes = static_cast<char*>(buffer);
    // One read may deliver less than was asked, so it repeats until the buffer is full or the file
    // ends. A call interrupted by a signal is simply tried again. On an error the count stays 0,
    // even if earlier rounds filled part of the buffer.
    while (total < toRead) {
        ssize_t n = ::read(object->fd, bytes + total, toRead - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (n == 0) {
            break; // end of file: a short read succeeds, as on Windows
        }
        total += static_cast<DWORD>(n);
    }
    if (read != nullptr) {
        *read = total;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD moveMethod)
{
    auto* object = win32::fileFromHandle(file);
    // An unknown move method also lands on SEEK_END here, but the test below rejects it before
    // anything moves.
    const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (object == nullptr || moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The distance is signed. A target before the start of the file fails, while one past the end
    // is allowed. Distance 0 with FILE_CURRENT just reports the position.
    const off_t moved = ::lseek(object->fd, static_cast<off_t>(distance.QuadPart), whence);
    if (moved < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (newPointer != nullptr) {
        newPointer->QuadPart = static_cast<std::int64_t>(moved);
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID)
{
    if (written != nullptr) {
        *written = 0;
    }
    auto* object = win32::fileFromHandle(file);
    if (object == nullptr) {
        return FALSE;
    }
    DWORD total = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (total < toWrite) {
        ssize_t n = ::write(object->fd, bytes + total, toWrite - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Unlike in ReadFile, 0 counts as a failure here: no progress was made, and trying again
        // could loop forever. A request for 0 bytes never enters the loop and succeeds.
        if (n <= 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written != nullptr) {
        *written = total;
    }
    return TRUE;
}
