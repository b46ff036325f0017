#include "linker/package/file_stream_source.h"

#include <windows.h>

#include <utility>

FileStreamSource::FileStreamSource(void* file, std::uint64_t size) : ArchiveByteSource(size), file_(file) {}

bool FileStreamSource::readWindow(AlignedBytes& window, std::uint64_t at, std::size_t wanted)
{
    if (window.size() < kWindowSize) {
        window.resize(kWindowSize);
        if (window.size() != kWindowSize) {
            return false;
        }
    }
    if (filePosition_ != at) {
        LARGE_INTEGER target;
        target.QuadPart = static_cast<std::int64_t>(at);
        if (!SetFilePointerEx(file_, target, nullptr, FILE_BEGIN)) {
            filePosition_ = UINT64_MAX; // unknown: the next read sets it again
            return false;
        }
        filePosition_ = at;
    }
    DWORD read = 0;
    const bool ok = ReadFile(file_, window.data(), static_cast<DWORD>(wanted), &read, nullptr) && read == wanted;
    filePosition_ += read;
    return ok;
}

void FileStreamSource::startReadAhead(std::uint64_t at, std::size_t wanted)
{
    aheadAt_ = at;
    aheadWanted_ = wanted;
    aheadOk_ = false;
    // The window and the file belong to the reader thread until the job
    // ends: view() waits for that before touching either.
    if (!reader_.start([this, at, wanted] { aheadOk_ = readWindow(ahead_, at, wanted); })) {
        aheadWanted_ = 0; // no thread: the file is read as it is asked for
    }
}

bool FileStreamSource::view(const void*& block, std::size_t& n)
{
    block = nullptr;
    n = 0;
    const std::uint64_t left = size_ - position_;
    if (left == 0) {
        return true;
    }
    const std::size_t wanted = static_cast<std::size_t>(left < kWindowSize ? left : kWindowSize);

    reader_.wait();
    // aheadWanted_ is non-zero only while a finished read ahead is unused.
    const bool haveAhead = aheadWanted_ != 0 && aheadAt_ == position_ && aheadWanted_ == wanted && aheadOk_;
    aheadWanted_ = 0;
    if (haveAhead) {
        std::swap(window_, ahead_);
        ++windowsReadAhead_;
    } else if (!readWindow(window_, position_, wanted)) {
        return false;
    }

    const bool sequential = lastEnd_ == position_;
    block = window_.data();
    n = wanted;
    position_ += wanted;
    lastEnd_ = position_;
    if (sequential && position_ < size_) {
        const std::uint64_t rest = size_ - position_;
        startReadAhead(position_, static_cast<std::size_t>(rest < kWindowSize ? rest : kWindowSize));
    }
    return true;
}
