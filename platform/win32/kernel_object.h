// Internal to the Windows stand-in: what a HANDLE points at.
#pragma once

#include <windows.h>

#include <ctime>
#include <string>
#include <string_view>

namespace win32 {

// Every object handed out as a HANDLE derives from this, so CloseHandle and
// WaitForSingleObject can tell what they were given.
class KernelObject {
public:
    enum class Kind { File, Thread, Process };
    explicit KernelObject(Kind kind) : kind_(kind) {}
    virtual ~KernelObject() = default;
    Kind kind() const { return kind_; }

    // Magic word checked before a HANDLE is trusted, so a stray pointer or a
    // closed handle fails with ERROR_INVALID_HANDLE instead of crashing.
    static constexpr std::uint32_t kLive = 0x4B4F424Au;
    std::uint32_t magic = kLive;

private:
    Kind kind_;
};

// The live object behind a handle, or null (and ERROR_INVALID_HANDLE) when the
// handle is null, INVALID_HANDLE_VALUE or not of the expected kind.
KernelObject* objectFromHandle(HANDLE handle, KernelObject::Kind kind);
void retireObject(KernelObject* object);

// The CLOCK_MONOTONIC time `milliseconds` from now, for timed waits.
timespec monotonicDeadline(DWORD milliseconds);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromWide(std::u16string_view text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string wideFromUtf8(std::string_view text);
// Host path text to a POSIX path: UTF-16 or narrow text, '\\' becomes '/'.
std::string posixPathFromWide(LPCWSTR path);
std::string posixPathFromNarrow(LPCSTR path);
// A POSIX path as the host would spell it: UTF-16 with '\\' separators.
std::u16string hostPathFromPosix(std::string_view path);

} // namespace win32
