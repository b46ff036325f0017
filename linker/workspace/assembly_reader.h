// Checks one graph assembly image before the link uses it. The header and
// the one block are tested in a fixed order; the first failing test records
// one message (severity 2, codes 1001 to 1011) and rejects the image. An
// accepted image yields its data chunk and its tables.
#pragma once

#include "linker/base/byte_span.h"

#include <cstdint>

class LinkEnvironment;

class AssemblyReader {
public:
    // Rejection codes, in check order.
    static constexpr std::uint32_t kTruncated = 1001;
    static constexpr std::uint32_t kNotAssembly = 1002;
    static constexpr std::uint32_t kVersionNotSupported = 1003;
    static constexpr std::uint32_t kVersionRetired = 1004;
    static constexpr std::uint32_t kBadHeader = 1005;
    static constexpr std::uint32_t kMisaligned = 1006;
    static constexpr std::uint32_t kTooShort = 1007;
    static constexpr std::uint32_t kBadBlockSize = 1008;
    static constexpr std::uint32_t kBadBlockFlags = 1009;
    static constexpr std::uint32_t kBadChunk = 1010;
    static constexpr std::uint32_t kChunkOverrun = 1011;

    static constexpr std::uint32_t kHeaderSize = 28;
    static constexpr std::uint32_t kBlockHeaderEnd = 52; // header, block header and chunk header
    static constexpr std::uint32_t kMaxFormatVersion = 9;

    // Runs the checks; messages go to the environment.
    AssemblyReader(LinkEnvironment* environment, const void* image, std::uint64_t size);

    bool accepted() const { return accepted_; }
    // 0 until the magic has matched.
    std::uint32_t formatVersion() const { return formatVersion_; }
    std::uint32_t assemblyUid() const;
    ByteSpan dataChunk() const { return dataChunk_; }
    ByteSpan tables() const { return tables_; }

    // The fixed text of a rejection code (null for other codes).
    static const char* messageText(std::uint32_t code);

private:
    bool check();
    bool reject(std::uint32_t code);
    std::uint32_t word(std::uint64_t offset) const;

    LinkEnvironment* environment_;
    bool accepted_ = false;
    std::uint64_t size_;
    const std::uint8_t* image_;
    ByteSpan dataChunk_;
    ByteSpan tables_;
    std::uint32_t formatVersion_ = 0;
};
