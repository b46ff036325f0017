#include "linker/package/seven_zip_header_check.h"

#include "linker/base/aligned_bytes.h"
#include "linker/base/linker_allocator.h"
#include "linker/package/archive_byte_source.h"

#include <lzma.h>

#include <cstring>

namespace {

enum : std::uint8_t {
    kEnd = 0x00, kHeader = 0x01, kArchiveProperties = 0x02, kMainStreams = 0x04, kFilesInfo = 0x05,
    kPackInfo = 0x06, kUnpackInfo = 0x07, kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B,
    kCodersUnpackSize = 0x0C, kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kName = 0x11, kEncodedHeader = 0x17,
};

// What the library refuses on its own, above any header bytes.
constexpr std::uint64_t kLibraryMaxEntries = 100000000;
constexpr std::uint64_t kLibraryMaxCoders = 4;

// Coders a compressed header is decoded with here (the ones 7z writers
// compress headers with); a header compressed otherwise is not walked and
// therefore refused.
constexpr std::uint64_t kCopyMethod = 0x00;
constexpr std::uint64_t kLzmaMethod = 0x030101;
constexpr std::uint64_t kLzma2Method = 0x21;

// Successive blocks of bytes; n is 0 at the end.
class ByteFeed {
public:
    virtual ~ByteFeed() = default;
    virtual bool next(const std::uint8_t*& bytes, std::size_t& n) = 0;
};

// The bytes of one region of the source, as the source hands them out.
class SourceFeed final : public ByteFeed {
public:
    SourceFeed(ArchiveByteSource& source, std::uint64_t at, std::uint64_t length) : source_(source), left_(length)
    {
        std::int64_t position = static_cast<std::int64_t>(at);
        source_.seek(position, ArchiveByteSource::kBegin);
    }

    bool next(const std::uint8_t*& bytes, std::size_t& n) override
    {
        n = 0;
        if (left_ == 0) {
            return true;
        }
        const void* block = nullptr;
        std::size_t got = 0;
        if (!source_.view(block, got)) {
            return false;
        }
        n = got < left_ ? got : static_cast<std::size_t>(left_);
        left_ -= n;
        bytes = static_cast<const std::uint8_t*>(block);
        return true;
    }

private:
    ArchiveByteSource& source_;
    std::uint64_t left_;
};

// The output of an LZMA or LZMA2 stream, one window at a time, up to the
// declared unpacked size.
class LzmaFeed final : public ByteFeed {
public:
    static constexpr std::size_t kWindow = 0x10000;

    LzmaFeed(ByteFeed& packed, std::uint64_t unpacked) : packed_(packed), left_(unpacked) {}
    ~LzmaFeed() override { lzma_end(&stream_); }
    LzmaFeed(const LzmaFeed&) = delete;
    LzmaFeed& operator=(const LzmaFeed&) = delete;

    // The coder's properties as the header stores them. The dictionary
    // never needs to be larger than the output, so it is cut to it: a
    // stored dictionary size alone reserves nothing here.
    bool start(std::uint64_t method, const std::uint8_t* properties, std::size_t size)
    {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (method == kLzma2Method) {
            filters[0].id = LZMA_FILTER_LZMA2;
        }
        if (lzma_properties_decode(&filters[0], nullptr, properties, size) != LZMA_OK) {
            return false;
        }
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        if (options->dict_size > left_) {
            options->dict_size = left_ < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : static_cast<std::uint32_t>(left_);
        }
        const bool ok = lzma_raw_decoder(&stream_, filters) == LZMA_OK;
        free(filters[0].options); // allocated by liblzma with malloc
        window_.resize(kWindow);
        return ok && window_.size() == kWindow;
    }

    bool next(const std::uint8_t*& bytes, std::size_t& n) override
    {
        n = 0;
        bytes = window_.data();
        const std::size_t want = left_ < kWindow ? static_cast<std::size_t>(left_) : kWindow;
        stream_.next_out = window_.data();
        stream_.avail_out = want;
        while (stream_.avail_out == want && !ended_) {
            if (stream_.avail_in == 0 && !inputDone_) {
                const std::uint8_t* in = nullptr;
                std::size_t got = 0;
                if (!packed_.next(in, got)) {
                    return false;
                }
                inputDone_ = got == 0;
                stream_.next_in = in;
                stream_.avail_in = got;
            }
            const lzma_ret result = lzma_code(&stream_, inputDone_ ? LZMA_FINISH : LZMA_RUN);
            if (result == LZMA_STREAM_END) {
                ended_ = true;
            } else if (result != LZMA_OK) {
                // Input used up without the end (LZMA without an end mark) or damaged data: what came out stands.
                ended_ = true;
                if (result != LZMA_BUF_ERROR) {
                    return false;
                }
            }
        }
        n = want - stream_.avail_out;
        left_ -= n;
        return true;
    }

private:
    ByteFeed& packed_;
    std::uint64_t left_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    AlignedBytes window_;
    bool inputDone_ = false;
    bool ended_ = false;
};

// Reads the numbers of a header database of a known length from a feed: a
// number's first byte has as many leading one bits as bytes follow,
// little-endian. Reading past the length or the feed's end clears ok.
class DatabaseReader {
public:
    DatabaseReader(ByteFeed& feed, std::uint64_t length) : feed_(feed), length_(length) {}

    bool ok = true;

    // Bytes of the database not read yet.
    std::uint64_t remaining() const { return length_ - read_; }

    std::uint8_t byte()
    {
        if (at_ == end_ && !refill()) {
            return 0;
        }
        ++read_;
        return *at_++;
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
        if (n > remaining()) {
            ok = false;
            return;
        }
        while (n != 0 && ok) {
            if (at_ == end_ && !refill()) {
                return;
            }
            const std::size_t have = static_cast<std::size_t>(end_ - at_);
            const std::size_t take = n < have ? static_cast<std::size_t>(n) : have;
            at_ += take;
            read_ += take;
            n -= take;
        }
    }
    // A vector of count bits, most significant first, in whole bytes; the
    // number of bits set.
    std::uint64_t bits(std::uint64_t count)
    {
        std::uint64_t set = 0;
        for (std::uint64_t i = 0; i < count && ok; i += 8) {
            const std::uint8_t bits = byte();
            for (std::uint64_t b = 0; b < 8 && i + b < count; ++b) {
                set += bits >> (7 - b) & 1u;
            }
        }
        return set;
    }
    // A defined-vector as the header writes them: a byte that says all are
    // defined, else the bits. The number defined.
    std::uint64_t definedCount(std::uint64_t count)
    {
        return byte() != 0 ? count : bits(count);
    }

private:
    bool refill()
    {
        const std::uint8_t* bytes = nullptr;
        std::size_t n = 0;
        if (!ok || read_ >= length_ || !feed_.next(bytes, n) || n == 0) {
            ok = false;
            at_ = end_ = nullptr;
            return false;
        }
        const std::uint64_t room = length_ - read_;
        at_ = bytes;
        end_ = at_ + (n < room ? n : static_cast<std::size_t>(room));
        return true;
    }

    ByteFeed& feed_;
    std::uint64_t length_;
    std::uint64_t read_ = 0;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// What the walk of a streams record keeps: the counts later parts are
// bounded by, and the first folder, whose output a compressed header is.
struct StreamsRecord {
    std::uint64_t packPosition = 0;
    std::uint64_t packStreams = 0;
    std::uint64_t firstPackSize = 0;
    std::uint64_t folders = 0;
    std::uint64_t substreams = 0;
    std::uint64_t outStreams = 0;
    // The first folder, when it has one plain coder.
    bool firstIsPlain = false;
    std::uint64_t firstMethod = 0;
    std::uint8_t firstProperties[8] = {};
    std::size_t firstPropertiesSize = 0;
    std::uint64_t firstUnpackSize = 0;
};

// The digests of count streams: which are defined, then four bytes each.
bool walkDigests(DatabaseReader& reader, std::uint64_t count)
{
    if (count == 0) {
        return false;
    }
    const std::uint64_t defined = reader.definedCount(count);
    reader.skip(defined * 4);
    return reader.ok;
}

bool walkPackInfo(DatabaseReader& reader, StreamsRecord& record, std::uint64_t headerOffset)
{
    record.packPosition = reader.number();
    record.packStreams = reader.number();
    // Every pack stream has a size of at least a byte after its count.
    if (!reader.ok || record.packStreams == 0 || record.packStreams > reader.remaining()) {
        return false;
    }
    if (reader.byte() != kSize) {
        return false; // the library needs the sizes
    }
    std::uint64_t end = record.packPosition;
    for (std::uint64_t i = 0; i < record.packStreams && reader.ok; ++i) {
        const std::uint64_t size = reader.number();
        if (i == 0) {
            record.firstPackSize = size;
        }
        if (end > UINT64_MAX - size || end + size > headerOffset) {
            return false;
        }
        end += size;
    }
    std::uint8_t id = reader.byte();
    if (id == kCrc) {
        if (!walkDigests(reader, record.packStreams)) {
            return false;
        }
        id = reader.byte();
    }
    return reader.ok && id == kEnd;
}

// One folder: its coders, how their streams are bound, its packed streams.
bool walkFolder(DatabaseReader& reader, StreamsRecord& record, bool first)
{
    const std::uint64_t coders = reader.number();
    if (!reader.ok || coders == 0 || coders > kLibraryMaxCoders) {
        return false;
    }
    std::uint64_t inStreams = 0;
    std::uint64_t outStreams = 0;
    for (std::uint64_t c = 0; c < coders && reader.ok; ++c) {
        const std::uint8_t flags = reader.byte();
        if ((flags & 0x80) != 0) {
            return false; // alternative methods: the library refuses them
        }
        std::uint64_t method = 0;
        for (int i = 0; i < (flags & 0x0F); ++i) {
            method = method << 8 | reader.byte();
        }
        std::uint64_t in = 1;
        std::uint64_t out = 1;
        if ((flags & 0x10) != 0) {
            in = reader.number();
            out = reader.number();
            if (in > kLibraryMaxEntries || out > kLibraryMaxEntries) {
                return false;
            }
        }
        std::uint64_t propertiesSize = 0;
        std::uint8_t properties[sizeof record.firstProperties] = {};
        if ((flags & 0x20) != 0) {
            propertiesSize = reader.number();
            if (propertiesSize > reader.remaining()) {
                return false;
            }
            for (std::uint64_t i = 0; i < propertiesSize && reader.ok; ++i) {
                const std::uint8_t b = reader.byte();
                if (i < sizeof properties) {
                    properties[i] = b;
                }
            }
        }
        inStreams += in;
        outStreams += out;
        if (first && coders == 1 && in == 1 && out == 1 && propertiesSize <= sizeof properties) {
            record.firstIsPlain = true;
            record.firstMethod = method;
            std::memcpy(record.firstProperties, properties, sizeof properties);
            record.firstPropertiesSize = static_cast<std::size_t>(propertiesSize);
        }
    }
    // Every output stream has an unpacked size of a byte or more later on;
    // all but one are bound to an input by a pair of numbers, and the
    // inputs left over are packed streams, each a number when there are
    // several.
    if (!reader.ok || outStreams == 0 || inStreams + 1 < outStreams || outStreams > reader.remaining()) {
        return false;
    }
    const std::uint64_t bindPairs = outStreams - 1;
    for (std::uint64_t i = 0; i < bindPairs && reader.ok; ++i) {
        reader.number();
        reader.number();
    }
    const std::uint64_t packed = inStreams - bindPairs;
    if (packed > 1) {
        if (packed > reader.remaining()) {
            return false;
        }
        for (std::uint64_t i = 0; i < packed && reader.ok; ++i) {
            reader.number();
        }
    }
    record.outStreams += outStreams;
    return reader.ok;
}

bool walkUnpackInfo(DatabaseReader& reader, StreamsRecord& record, LinkerVector<std::uint8_t>& digestDefined)
{
    if (reader.byte() != kFolder) {
        return false;
    }
    record.folders = reader.number();
    // A folder takes at least its coder count, a coder byte and a size.
    if (!reader.ok || record.folders > reader.remaining() / 3) {
        return false;
    }
    if (reader.byte() != 0) {
        return false; // folders kept elsewhere: the library does not read them
    }
    for (std::uint64_t i = 0; i < record.folders && reader.ok; ++i) {
        if (!walkFolder(reader, record, i == 0)) {
            return false;
        }
    }
    record.substreams = record.folders; // one each unless the sub-streams record says otherwise
    if (!reader.ok || reader.byte() != kCodersUnpackSize || record.outStreams > reader.remaining()) {
        return false;
    }
    for (std::uint64_t i = 0; i < record.outStreams && reader.ok; ++i) {
        const std::uint64_t size = reader.number();
        if (i == 0) {
            record.firstUnpackSize = size;
        }
    }
    digestDefined.assign(static_cast<std::size_t>(record.folders), 0);
    std::uint8_t id = reader.byte();
    if (id == kCrc) {
        if (reader.byte() != 0) {
            digestDefined.assign(digestDefined.size(), 1);
        } else {
            for (std::uint64_t i = 0; i < record.folders && reader.ok; i += 8) {
                const std::uint8_t bits = reader.byte();
                for (std::uint64_t b = 0; b < 8 && i + b < record.folders; ++b) {
                    digestDefined[static_cast<std::size_t>(i + b)] = bits >> (7 - b) & 1u;
                }
            }
        }
        std::uint64_t defined = 0;
        for (const std::uint8_t d : digestDefined) {
            defined += d;
        }
        reader.skip(defined * 4);
        id = reader.byte();
    }
    return reader.ok && id == kEnd;
}

bool walkSubStreams(DatabaseReader& reader, StreamsRecord& record, const LinkerVector<std::uint8_t>& digestDefined)
{
    std::uint64_t total = record.folders;
    std::uint64_t extraSizes = 0;
    // Streams whose digest the folder's own does not give.
    std::uint64_t digests = 0;
    for (const std::uint8_t d : digestDefined) {
        digests += d != 0 ? 0 : 1;
    }
    std::uint8_t id = reader.byte();
    if (id == kNumUnpackStream) {
        total = 0;
        digests = 0;
        for (std::uint64_t i = 0; i < record.folders && reader.ok; ++i) {
            const std::uint64_t n = reader.number();
            if (n > kLibraryMaxEntries) {
                return false;
            }
            total += n;
            extraSizes += n > 1 ? n - 1 : 0;
            digests += n != 1 || digestDefined[static_cast<std::size_t>(i)] == 0 ? n : 0;
        }
        id = reader.byte();
        // Each stream past a folder's first has its size of a byte or more.
        if (!reader.ok || extraSizes > reader.remaining()) {
            return false;
        }
    }
    record.substreams = total;
    if (extraSizes != 0 && id != kSize) {
        return false; // streams without sizes cannot be told apart
    }
    if (id == kSize) {
        for (std::uint64_t i = 0; i < extraSizes && reader.ok; ++i) {
            reader.number();
        }
        id = reader.byte();
    }
    if (id == kCrc) {
        if (!walkDigests(reader, digests)) {
            return false;
        }
        id = reader.byte();
    }
    return reader.ok && id == kEnd;
}

// Pack info, unpack info and sub-streams, each optional, up to their end.
bool walkStreams(DatabaseReader& reader, StreamsRecord& record, std::uint64_t headerOffset)
{
    LinkerVector<std::uint8_t> digestDefined;
    std::uint8_t id = reader.byte();
    if (id == kPackInfo) {
        if (!walkPackInfo(reader, record, headerOffset)) {
            return false;
        }
        id = reader.byte();
    }
    if (id == kUnpackInfo) {
        if (!walkUnpackInfo(reader, record, digestDefined)) {
            return false;
        }
        id = reader.byte();
    }
    if (id == kSubStreamsInfo) {
        if (!walkSubStreams(reader, record, digestDefined)) {
            return false;
        }
        id = reader.byte();
    }
    return reader.ok && id == kEnd;
}

// The files record: the count, then properties of a type and a size. Every
// table the library sizes from a property is sized by the file count (or
// the number of empty streams, at most that), or, for the names, by the
// property's size, which it checks against the header; so past the count
// each property is only stepped over by its size, except the empty-stream
// bits, which say how many files need a stream of their own.
bool walkFiles(DatabaseReader& reader, std::uint64_t substreams)
{
    const std::uint64_t files = reader.number();
    // A file either holds one of the streams or is marked empty by a bit.
    if (!reader.ok || files > kLibraryMaxEntries || files > substreams + reader.remaining() * 8) {
        return false;
    }
    bool haveEmptyStreams = false;
    std::uint64_t emptyStreams = 0;
    for (;;) {
        const std::uint8_t type = reader.byte();
        if (!reader.ok) {
            return false;
        }
        if (type == kEnd) {
            break;
        }
        const std::uint64_t size = reader.number();
        if (!reader.ok || size > reader.remaining()) {
            return false;
        }
        if (type == kEmptyStream) {
            const std::uint64_t bitBytes = (files + 7) / 8;
            if (haveEmptyStreams || bitBytes > size) {
                return false;
            }
            haveEmptyStreams = true;
            emptyStreams = reader.bits(files);
            reader.skip(size - bitBytes);
        } else if (type == kName) {
            // A byte that says the names are here, then UTF-16 names, each
            // of at least one unit and its terminator.
            if (size == 0 || (size - 1) % 2 != 0 || (size - 1) / 4 < files) {
                return false;
            }
            reader.skip(size);
        } else {
            reader.skip(size);
        }
    }
    return reader.ok && files - emptyStreams <= substreams;
}

// A plain header after its first byte.
bool walkHeader(DatabaseReader& reader, std::uint64_t headerOffset)
{
    std::uint8_t id = reader.byte();
    if (id == kArchiveProperties) {
        while (reader.ok && reader.byte() != kEnd) {
            reader.number();
        }
        id = reader.byte();
    }
    StreamsRecord streams;
    if (id == kMainStreams) {
        if (!walkStreams(reader, streams, headerOffset)) {
            return false;
        }
        id = reader.byte();
    }
    if (!reader.ok) {
        return false;
    }
    if (id == kEnd) {
        return true;
    }
    return id == kFilesInfo && walkFiles(reader, streams.substreams);
}

// A compressed header: the streams record that says where its packed bytes
// lie and how they are coded, then the decoded header itself.
bool walkEncodedHeader(ArchiveByteSource& source, DatabaseReader& reader, std::uint64_t headerOffset)
{
    StreamsRecord streams;
    if (!walkStreams(reader, streams, headerOffset) || streams.folders == 0 || streams.firstPackSize == 0 ||
        !streams.firstIsPlain) {
        return false;
    }
    constexpr std::uint64_t kStartHeaderSize = 32;
    SourceFeed packed(source, kStartHeaderSize + streams.packPosition, streams.firstPackSize);
    if (streams.firstMethod == kCopyMethod) {
        const std::uint64_t length = streams.firstUnpackSize < streams.firstPackSize ? streams.firstUnpackSize
                                                                                     : streams.firstPackSize;
        DatabaseReader header(packed, length);
        return header.byte() == kHeader && walkHeader(header, headerOffset);
    }
    if (streams.firstMethod != kLzmaMethod && streams.firstMethod != kLzma2Method) {
        return false;
    }
    LzmaFeed decoded(packed, streams.firstUnpackSize);
    if (!decoded.start(streams.firstMethod, streams.firstProperties, streams.firstPropertiesSize)) {
        return false;
    }
    DatabaseReader header(decoded, streams.firstUnpackSize);
    return header.byte() == kHeader && walkHeader(header, headerOffset);
}

bool headerFits(ArchiveByteSource& source)
{
    constexpr std::size_t kStartHeaderSize = 32;
    static constexpr std::uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    std::uint8_t start[kStartHeaderSize] = {};
    {
        SourceFeed feed(source, 0, kStartHeaderSize);
        DatabaseReader reader(feed, kStartHeaderSize);
        for (std::uint8_t& b : start) {
            b = reader.byte();
        }
        if (!reader.ok) {
            return true; // too short: the library refuses it on its own
        }
    }
    // The library also looks for an archive behind a program that unpacks
    // it; a package is the archive itself, so anything else is refused
    // rather than read without this check.
    if (std::memcmp(start, kSignature, sizeof kSignature) != 0) {
        return false;
    }
    auto u64 = [&start](std::size_t at) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) {
            value = (value << 8) | start[at + static_cast<std::size_t>(i)];
        }
        return value;
    };
    const std::uint64_t offset = u64(12);
    const std::uint64_t length = u64(20);
    const std::uint64_t room = source.size() - kStartHeaderSize;
    if (offset > room || length > room - offset) {
        return false;
    }
    if (length == 0) {
        return true; // an archive without entries
    }
    SourceFeed feed(source, kStartHeaderSize + offset, length);
    DatabaseReader reader(feed, length);
    const std::uint8_t first = reader.byte();
    if (first == kEncodedHeader) {
        return walkEncodedHeader(source, reader, offset);
    }
    return first == kHeader && walkHeader(reader, offset);
}

} // namespace

bool sevenZipHeaderFits(ArchiveByteSource& source)
{
    const bool fits = headerFits(source);
    std::int64_t start = 0;
    source.seek(start, ArchiveByteSource::kBegin);
    return fits;
}
