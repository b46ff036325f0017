// File streams opened by wide path, standing in for the Windows C++ run-time's
// stream constructors that take a wide file name. The path is converted inside
// this layer ('\\' becomes '/'). WideOfstream also writes wide text: each
// text is stored as narrow text (UTF-8, the encoding of this system's locale).
#pragma once

#include <windows.h>

#include <fstream>
#include <string>
#include <string_view>

namespace win32 {
std::string posixPathFromWideText(LPCWSTR path);
std::string narrowTextFromWide(std::u16string_view text);
} // namespace win32

class WideIfstream : public std::ifstream {
public:
    WideIfstream() = default;
    explicit WideIfstream(LPCWSTR path, std::ios::openmode mode = std::ios::in) { open(path, mode); }
    void open(LPCWSTR path, std::ios::openmode mode = std::ios::in)
    {
        std::ifstream::open(win32::posixPathFromWideText(path), mode | std::ios::in);
    }
};

class WideOfstream : public std::ofstream {
public:
    WideOfstream() = default;
    explicit WideOfstream(LPCWSTR path, std::ios::openmode mode = std::ios::out) { open(path, mode); }
    void open(LPCWSTR path, std::ios::openmode mode = std::ios::out)
    {
        std::ofstream::open(win32::posixPathFromWideText(path), mode | std::ios::out);
    }
    // Wide text, stored as narrow text.
    WideOfstream& operator<<(std::u16string_view text)
    {
        std::string narrow = win32::narrowTextFromWide(text);
        write(narrow.data(), static_cast<std::streamsize>(narrow.size()));
        return *this;
    }
};
