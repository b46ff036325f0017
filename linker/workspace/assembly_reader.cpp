/*
 * Accepts or rejects a raw image once, in the constructor, by reading 32-bit words at fixed
 * offsets and stopping at the first test that fails. The word reads have no bounds check of their
 * own, so the size tests must stay ahead of the reads they cover. A failure goes through reject,
 * which looks up the fixed text and reports it. Success stores the data chunk and the tables,
 * which otherwise keep their defaults.
 */
#include "linker/workspace/assembly_reader.h"

#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kSeverityError = 2;
constexpr std::uint32_t kBlockFlags = 0x10002;
constexpr std::uint32_t kChunkKindData = 2;

struct RejectionText {
    std::uint32_t code;
    const char* text;
};

// The texts are the system's own strings, kept exactly as they stand.
constexpr RejectionText kRejections[] = {
    {AssemblyReader::kTruncated, "Truncated assembly file"},
    {AssemblyReader::kNotAssembly, "Not an assembly file"},
    {AssemblyReader::kVersionNotSupported, "Assembly file format version not supported"},
    {AssemblyReader::kVersionRetired, "Assembly file format version no longer supported"},
    {AssemblyReader::kBadHeader, "Invalid header content in assembly file"},
    {AssemblyReader::kMisaligned, "Malformed QNTAR file (misaligned block data)"},
    {AssemblyReader::kTooShort, "Malformed QNTAR file (insufficient data)"},
    {AssemblyReader::kBadBlockSize, "Malformed QNTAR file (invalid block size)"},
    {AssemblyReader::kBadBlockFlags, "Malformed QNTAR file (wrong block flags)"},
    {AssemblyReader::kBadChunk, "Malformed QNTAR file (invalid chunk data)"},
    {AssemblyReader::kChunkOverrun, "Malformed QNTAR file (insufficient data)"},
};

} // namespace

AssemblyReader::AssemblyReader(LinkEnvironment* environment, const void* image, std::uint64_t size)
    : environment_(environment), size_(size), image_(static_cast<const std::uint8_t*>(image))
{
    // A null image counts as empty, so the size test in check fails before any byte is read.
    if (image_ == nullptr) {
        size_ = 0;
    }
    accepted_ = check();
}

// kTooShort and kChunkOverrun share one text, so only the code tells them apart.
const char* AssemblyReader::messageText(std::uint32_t code)
{
    for (const RejectionText& row : kRejections) {
        if (row.code == code) {
            return row.text;
        }
    }
    return nullptr;
}

std::uint32_t AssemblyReader::word(std::uint64_t offset) const { return ByteSpan::loadU32(image_ + offset); }

std::uint32_t AssemblyReader::assemblyUid() const { return accepted_ ? word(12) : 0; }

// Returns false in every case so that check can return the call directly. Without an environment
// the image is still rejected, just without a message.
bool AssemblyReader::reject(std::uint32_t code)
{
    if (environment_ != nullptr) {
        environment_->addMessage(kSeverityError, code, messageText(code));
    }
    return false;
}

bool AssemblyReader::check()
{
    // An image of size 0 has no header bytes to read.
    if (size_ < kHeaderSize || word(16) != size_) {
        return reject(kTruncated);
    }
    if (image_[0] != 'Q' || image_[1] != 'N' || image_[2] != 'A' || image_[3] != 'M') {
        return reject(kNotAssembly);
    }
    // Two bytes, low one first: 09 00 gives 9, the highest version accepted. It is stored before
    // the version tests, so formatVersion still reports it after a rejection.
    formatVersion_ = static_cast<std::uint32_t>(image_[6] | (image_[7] << 8));
    if (formatVersion_ > kMaxFormatVersion) {
        return reject(kVersionNotSupported);
    }
    if (formatVersion_ == 1) {
        return reject(kVersionRetired);
    }
    if (word(20) != kHeaderSize || word(24) != 0) {
        return reject(kBadHeader);
    }
    if (reinterpret_cast<std::uintptr_t>(image_) % 4 != 0) {
        return reject(kMisaligned);
    }
    if (size_ < kBlockHeaderEnd) {
        return reject(kTooShort);
    }
    const std::uint32_t blockSize = word(28);
    if (blockSize != size_ - kHeaderSize) {
        return reject(kBadBlockSize);
    }
    if (word(32) != kBlockFlags) {
        return reject(kBadBlockFlags);
    }
    if (word(36) != 0 || word(40) != 1 || word(48) != kChunkKindData) {
        return reject(kBadChunk);
    }
    const std::uint64_t chunkSize = word(44);
    // The sum is 64-bit, so a huge chunk size cannot wrap past the test. The 24 bytes are the
    // block and chunk headers (52 - 28): a 100-byte image has a block of 72, which leaves at most
    // 48 for the chunk.
    if (blockSize < chunkSize + 24) {
        return reject(kChunkOverrun);
    }
    ByteSpan chunk(image_ + kBlockHeaderEnd, chunkSize);
    ByteSpan tables(image_ + kBlockHeaderEnd + chunkSize, blockSize - chunkSize - 24);
    // The counts come from the file: output, input or node tables that the
    // bytes cannot hold would make a small image demand a huge record (and,
    // through uid collisions, a message per missing entry).
    const AssemblyTableLayout layout = AssemblyTableLayout::read(tables);
    if (!layout.entriesFit() || !layout.nodeTableFits(chunkSize)) {
        return reject(kChunkOverrun);
    }
    dataChunk_ = chunk;
    tables_ = tables;
    return true;
}
