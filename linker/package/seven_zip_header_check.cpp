#include "linker/package/seven_zip_header_check.h"

namespace {

// Reads the numbers of a 7z header database: a first byte whose leading one
// bits count the bytes that follow, little-endian. Reading past the bytes
// at hand clears ok.
class HeaderReader {
public:
    HeaderReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint8_t byte()
    {
        if (at_ >= size_) {
            ok = false;
            return 0;
        }
        return bytes_[at_++];
    }
    std::uint64_t number()
    {
        const std::uint8_t first = byte();
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                return value | (std::uint64_t{first} & (mask - 1u)) << (8 * i);
            }
            value |= std::uint64_t{byte()} << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    void skip(std::uint64_t n)
    {
        if (n > size_ - at_) {
            ok = false;
            at_ = size_;
            return;
        }
        at_ += static_cast<std::size_t>(n);
    }

    bool ok = true;

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

// True unless the counts at the head of the header database's streams (pack
// streams, folders) exceed the database's own length: every pack stream
// takes at least a byte of sizes and every folder at least two bytes, so
// such a count cannot be real. The library allocates and walks tables of
// those counts before it runs out of header bytes, which costs gigabytes
// and many seconds for an archive of a few hundred bytes. Anything this
// check does not follow is left to the library.
bool streamCountsFit(const std::uint8_t* bytes, std::size_t have, std::uint64_t length)
{
    enum : std::uint8_t { kEnd = 0x00, kHeader = 0x01, kMainStreams = 0x04, kPackInfo = 0x06, kUnpackInfo = 0x07,
                          kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B, kEncodedHeader = 0x17 };
    HeaderReader header(bytes, have);
    std::uint8_t id = header.byte();
    if (id == kHeader) {
        if (header.byte() != kMainStreams) {
            return true;
        }
    } else if (id != kEncodedHeader) {
        return true;
    }
    id = header.byte();
    if (id == kPackInfo) {
        header.number(); // where the packed streams start
        const std::uint64_t packStreams = header.number();
        if (!header.ok) {
            return true;
        }
        if (packStreams > length) {
            return false;
        }
        for (id = header.byte(); header.ok && id != kEnd; id = header.byte()) {
            if (id == kSize) {
                for (std::uint64_t i = 0; i < packStreams && header.ok; ++i) {
                    header.number();
                }
            } else if (id == kCrc) {
                const bool allDefined = header.byte() != 0;
                std::uint64_t defined = packStreams;
                if (!allDefined) {
                    defined = 0;
                    for (std::uint64_t i = 0; i < packStreams && header.ok; i += 8) {
                        const std::uint8_t bits = header.byte();
                        for (std::uint64_t b = 0; b < 8 && i + b < packStreams; ++b) {
                            defined += bits >> (7 - b) & 1u;
                        }
                    }
                }
                header.skip(defined * 4);
            } else {
                return true;
            }
        }
        id = header.byte();
    }
    if (!header.ok || id != kUnpackInfo || header.byte() != kFolder) {
        return true;
    }
    const std::uint64_t folders = header.number();
    return !header.ok || folders <= length / 2;
}

