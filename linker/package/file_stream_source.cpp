#include "linker/package/file_stream_source.h"

#include <windows.h>

FileStreamSource::FileStreamSource(void* file, std::uint64_t size) : ArchiveByteSource(size), file_(file) {}

bool FileStreamSource::view(const void*& block, std::size_t& n)
{
    block = nullptr;
    n = 0;
    const std::uint64_t left = size_ - position_;
    if (left == 0) {
        return true;
    }
    const auto wanted = static_cast<DWORD>(left < kWindowSize ? left : kWindowSize);
    if (window_.size() < kWindowSize) {
        window_.resize(kWindowSize);
        if (window_.size() != kWindowSize) {
            return false;
        }
    }
    if (filePosition_ != position_) {
        LARGE_INTEGER target;
        target.QuadPart = static_cast<std::int64_t>(position_);
        if (!SetFilePointerEx(file_, target, nullptr, FILE_BEGIN)) {
            return false;
        }
        filePosition_ = position_;
    }
    DWORD read = 0;
    const bool ok = ReadFile(file_, window_.data(), wanted, &read, nullptr) && read == wanted;
    filePosition_ += read;
    if (!ok) {
        return false;
    }
    block = window_.data();
    n = read;
    position_ += read;
    return true;
}
