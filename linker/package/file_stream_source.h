// A seekable byte source over an open file: the source a package file is
// walked from. It reads one window at a time into a buffer it reuses, so a
// package of any size costs two windows of memory.
//
// Once the archive library reads the file front to back (two windows in a
// row), the next window is read on a second thread while the library decodes
// the one it was handed, so the file's copy into memory overlaps decoding
// instead of adding to it. A seek elsewhere drops the window read ahead.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/package/archive_byte_source.h"
#include "linker/package/background_job.h"

#include <cstddef>
#include <cstdint>

class FileStreamSource final : public ArchiveByteSource {
public:
    // One huge page: the heap offers blocks of this size to the kernel as
    // such, so each window faults in once rather than 4 KiB at a time.
    static constexpr std::size_t kWindowSize = 0x200000;

    // file: open for reading, not owned, and read by no one else while the
    // source lives; size: its size in bytes.
    FileStreamSource(void* file, std::uint64_t size);
    FileStreamSource(const FileStreamSource&) = delete;
    FileStreamSource& operator=(const FileStreamSource&) = delete;

    // Reads the next window at the position; a read that fails or comes
    // back short of the window (the file shrank) is an error.
    bool view(const void*& block, std::size_t& n) override;

    // How many windows were taken from the read ahead (for tests).
    std::uint64_t windowsReadAhead() const { return windowsReadAhead_; }

private:
    // One read of the file into a window; the file pointer moves only when
    // the read starts somewhere else than where the last one ended.
    bool readWindow(AlignedBytes& window, std::uint64_t at, std::size_t wanted);
    // Asks the reader thread for the window at the position (starting the
    // thread the first time); without a thread, nothing is read ahead.
    void startReadAhead(std::uint64_t at, std::size_t wanted);

    void* file_;
    // Where the next read of the file starts (either thread's read).
    std::uint64_t filePosition_ = 0;
    // The end of the last window handed out: a window that starts there
    // (two windows in a row) turns the read ahead on.
    std::uint64_t lastEnd_ = UINT64_MAX;
    AlignedBytes window_;
    AlignedBytes ahead_;
    std::uint64_t windowsReadAhead_ = 0;

    // The window read ahead, written by the reader thread's job and read
    // here only after waiting for it. aheadWanted_ is non-zero only while a
    // finished read ahead is unused.
    std::uint64_t aheadAt_ = 0;
    std::size_t aheadWanted_ = 0;
    bool aheadOk_ = false;
    // Last: it ends its job before the members the job uses go away.
    BackgroundJob reader_;
};
