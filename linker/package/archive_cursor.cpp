#include "linker/package/archive_cursor.h"

#include "linker/package/archive_byte_source.h"
#include "linker/package/seven_zip_header_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cstring>
#include <limits>

// The archive library's callbacks over the cursor's byte source.
struct ArchiveCursorIo {
    static la_ssize_t read(archive*, void* self, const void** buffer)
    {
        ArchiveCursor& cursor = *static_cast<ArchiveCursor*>(self);
        const void* block = nullptr;
        std::size_t n = 0;
        if (!cursor.source_.view(block, n)) {
            return ARCHIVE_FATAL;
        }
        // The library takes a block of any size; the part beyond what a
        // signed size holds comes with the next call.
        constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<la_ssize_t>::max());
        if (n > kLargest) {
            std::int64_t back = static_cast<std::int64_t>(n - kLargest);
            cursor.source_.seek(back, ArchiveByteSource::kCurrent);
            n = kLargest;
        }
        *buffer = block;
        return static_cast<la_ssize_t>(n);
    }

    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence)
    {
        ArchiveCursor& cursor = *static_cast<ArchiveCursor*>(self);
        std::int64_t position = offset;
        switch (whence) {
        case SEEK_SET:
            cursor.source_.seek(position, ArchiveByteSource::kBegin);
            break;
        case SEEK_CUR:
            cursor.source_.seek(position, ArchiveByteSource::kCurrent);
            break;
        case SEEK_END:
            // The library counts forward from the end; the source counts back.
            position = offset == INT64_MIN ? INT64_MAX : -offset;
            cursor.source_.seek(position, ArchiveByteSource::kEnd);
            break;
        default:
            return ARCHIVE_FATAL;
        }
        return position;
    }

    static la_int64_t skip(archive*, void* self, la_int64_t request)
    {
        ArchiveCursor& cursor = *static_cast<ArchiveCursor*>(self);
        const std::uint64_t before = cursor.source_.position();
        std::int64_t position = request;
        cursor.source_.seek(position, ArchiveByteSource::kCurrent);
        return static_cast<la_int64_t>(cursor.source_.position() - before);
    }
};

namespace {

// Entry names are stored as UTF-16 in the archive; the library hands them out
// in the thread's character set, so the names are read under a UTF-8 locale
// for this thread only (the process locale is left alone).
class Utf8NamesScope {
public:
    Utf8NamesScope()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8 != static_cast<locale_t>(0)) {
            previous_ = uselocale(utf8);
        }
    }
    ~Utf8NamesScope()
    {
        if (previous_ != static_cast<locale_t>(0)) {
            uselocale(previous_);
        }
    }
    Utf8NamesScope(const Utf8NamesScope&) = delete;
    Utf8NamesScope& operator=(const Utf8NamesScope&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
LinkerU16String utf8ToUtf16(const char* text)
{
    LinkerU16String out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned lead = *p++;
        std::uint32_t cp = 0xFFFD;
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra == 0) {
            cp = lead;
        } else if (extra > 0) {
            std::uint32_t value = lead & (0x3Fu >> extra);
            int i = 0;
            for (; i < extra && (p[i] & 0xC0) == 0x80; ++i) {
                value = (value << 6) | (p[i] & 0x3F);
            }
            if (i == extra) {
                p += extra;
                cp = value;
            }
        }
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

} // namespace

ArchiveCursor::ArchiveCursor(ArchiveByteSource& source) : source_(source), archiveSize_(source.size())
{
    if (!sevenZipHeaderFits(source_)) {
        return;
    }
    archive_ = archive_read_new();
    if (archive_ == nullptr) {
        return;
    }
    archive_read_support_format_7zip(archive_);
    archive_read_set_callback_data(archive_, this);
    archive_read_set_read_callback(archive_, &ArchiveCursorIo::read);
    archive_read_set_seek_callback(archive_, &ArchiveCursorIo::seek);
    archive_read_set_skip_callback(archive_, &ArchiveCursorIo::skip);
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
        archive_read_free(archive_);
        archive_ = nullptr;
    }
}

ArchiveCursor::~ArchiveCursor()
{
    if (archive_ != nullptr) {
        archive_read_free(archive_);
    }
}

bool ArchiveCursor::next()
{
    if (archive_ == nullptr || atEnd_) {
        return false;
    }
    Utf8NamesScope names;
    int result = archive_read_next_header(archive_, &entry_);
    if (result == ARCHIVE_EOF) {
        atEnd_ = true;
        entry_ = nullptr;
        return false;
    }
    // A warning here concerns the name only; the entry itself is usable.
    if (result < ARCHIVE_WARN) {
        entry_ = nullptr;
        return false;
    }
    ++nextIndex_;
    return true;
}

LinkerU16String ArchiveCursor::name(bool& isFolder) const
{
    isFolder = false;
    if (entry_ == nullptr) {
        return {};
    }
    Utf8NamesScope names; // the entry keeps the name in the thread's character set
    const char* utf8 = archive_entry_pathname_utf8(entry_);
    LinkerU16String out = utf8ToUtf16(utf8 != nullptr ? utf8 : "");
    isFolder = archive_entry_filetype(entry_) == AE_IFDIR;
    while (!out.empty() && out.back() == u'/') {
        out.pop_back();
    }
    return out;
}

bool ArchiveCursor::readData(AlignedBytes& out)
{
    std::uint64_t length = 0;
    if (!readInto(out, length)) {
        return false;
    }
    if (length != 0) {
        out.resize(length);
    }
    return true;
}

void ArchiveCursor::prefetchBeyond(AlignedBytes& block, std::uint64_t written)
{
    // The decoder writes the first two megabytes from the written part on
    // before the other thread could bring them in, so that thread starts
    // after them and the two never fault on the same pages; a block with
    // less beyond that is left to fault in as it is written.
    constexpr std::uint64_t kLead = std::uint64_t{2} << 20;
    const std::uint64_t from = written + kLead;
    if (from < block.size() && block.size() - from >= kLead) {
        prefetcher_.prefetch(block.data() + from, static_cast<std::size_t>(block.size() - from));
    }
}

bool ArchiveCursor::readInto(AlignedBytes& buffer, std::uint64_t& length)
{
    length = 0;
    if (entry_ == nullptr) {
        return false;
    }
    // The declared size is only a hint: a small archive may claim a huge
    // entry, so the first block is bounded by what the archive could
    // plausibly decode to and grows as real bytes arrive.
    const std::uint64_t declared = archive_entry_size_is_set(entry_) ? archive_entry_size(entry_) : 0;
    const std::uint64_t plausible = (1u << 20) + archiveSize_ * 8;
    const std::uint64_t firstGuess = declared < plausible ? declared : plausible;

    std::uint64_t capacity = buffer.size(); // reused when big enough
    std::uint64_t end = 0;
    // No range is still being brought in when the buffer goes back to the caller.
    struct WaitForPrefetch {
        PagePrefetcher& prefetcher;
        ~WaitForPrefetch() { prefetcher.wait(); }
    } waitForPrefetch {prefetcher_};
    for (;;) {
        const void* block = nullptr;
        std::size_t blockLength = 0;
        la_int64_t offset = 0;
        int result = archive_read_data_block(archive_, &block, &blockLength, &offset);
        if (result == ARCHIVE_EOF) {
            break;
        }
        if (result < 0 || offset < 0) {
            return false; // a bad CRC comes back as a warning: still a failure
        }
        if (blockLength == 0) {
            continue;
        }
        const std::uint64_t start = static_cast<std::uint64_t>(offset);
        if (start > UINT64_MAX - blockLength) {
            return false;
        }
        const std::uint64_t needed = start + blockLength;
        if (needed > capacity) {
            const std::uint64_t doubled = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
            std::uint64_t target = needed > doubled ? needed : doubled;
            target = target > firstGuess ? target : firstGuess;
            // The block about to be replaced may still have pages being
            // brought in: that ends before it is freed.
            prefetcher_.wait();
            if (end == 0) {
                buffer = AlignedBytes(); // nothing of this entry to keep: no copy of the old bytes
            }
            buffer.resize(target);
            if (buffer.size() != target) {
                return false;
            }
            capacity = target;
            prefetchBeyond(buffer, end);
        }
        if (start > end) {
            std::memset(buffer.data() + end, 0, start - end);
        }
        std::memcpy(buffer.data() + start, block, blockLength);
        end = needed > end ? needed : end;
    }
    length = end;
    return true;
}
