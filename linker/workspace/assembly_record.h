// One accepted graph assembly as the link sees it: its output uids and
// output entries, its input entries, one byte range per node, the input
// defaults block and the renames uid collisions made. The record points into
// the assembly image and copies nothing, so the image must stay unchanged
// until the session's next build.
//
// Everything that changes a record after its parse (uid renames, output
// configuration) goes through its member operations; the binary emitter reads
// the fields directly.
#pragma once

#include "linker/base/byte_span.h"
#include "linker/base/linker_allocator.h"

#include <cstdint>

class LinkEnvironment;

// Graph value type codes.
namespace ValueType {
constexpr std::uint32_t kFloat = 0;
constexpr std::uint32_t kFloat2 = 1;
constexpr std::uint32_t kFloat3 = 2;
constexpr std::uint32_t kFloat4 = 3;
constexpr std::uint32_t kInteger = 4;
constexpr std::uint32_t kImage = 5;
constexpr std::uint32_t kString = 6;
constexpr std::uint32_t kFont = 7;
constexpr std::uint32_t kInteger2 = 8;
constexpr std::uint32_t kInteger3 = 9;
constexpr std::uint32_t kInteger4 = 10;
constexpr std::uint32_t kUnknown = 0xFFFF; // an input type code above 10
} // namespace ValueType

// Number of u32 words of a value of the given type (0 for unknown types).
std::uint32_t valueWordCount(std::uint32_t valueType);

struct AssemblyInputEntry {
    std::uint32_t valueType = 0; // low 4 bits of the type word, or ValueType::kUnknown
    std::uint32_t uid = 0;
};

struct AssemblyOutputEntry {
    std::uint32_t valueType = 0;
    std::uint8_t outputFlag = 0;
    // Images: pixel format << 4 | mipmap count; every other type 0xFFFFFFFF.
    std::uint32_t packedFormat = 0xFFFFFFFF;
    std::uint32_t nodeIndex = 0; // always below the node count (0 when it was not)
};

// Where the tables of an assembly put their parts; reading it allocates
// nothing. A value that does not fit in the bytes left reads as 0.
struct AssemblyTableLayout {
    std::uint16_t outputCount = 0;
    std::uint16_t inputCount = 0;
    ByteSpan outputUids;   // cursor at the first output uid
    ByteSpan inputEntries; // cursor at the first input entry
    std::uint32_t nodeCount = 0;
    std::uint32_t nodeTableOffset = 0;   // offsets count from the data chunk's start
    std::uint32_t outputTableOffset = 0;
    std::uint32_t defaultsOffset = 0;

    static AssemblyTableLayout read(ByteSpan tables);
    // The output uids and the input entries that the counts announce lie
    // wholly inside the tables.
    bool entriesFit() const;
    // The node offset table lies wholly inside a data chunk of that size.
    bool nodeTableFits(std::uint64_t dataChunkSize) const;
};

struct AssemblyRecord {
    LinkEnvironment* environment = nullptr;
    LinkerVector<std::uint32_t> outputUids;          // parallel to outputs
    LinkerVector<AssemblyInputEntry> inputs;
    LinkerVector<ByteSpan> nodes;                    // each node's bytes run to the chunk's end
    LinkerVector<AssemblyOutputEntry> outputs;
    ByteSpan inputDefaults;
    LinkerMap<std::uint32_t, std::uint32_t> inputRenames; // old uid -> new uid, first mapping kept
    ByteSpan dataChunk;
    std::uint32_t assemblyUid = 0;   // header word at byte 12
    std::uint32_t callerTag = 0;     // from the source that contributed the assembly
    std::uint32_t formatVersion = 0;
    std::uint32_t pushIndex = 0;     // position in the workspace's push order

    // Parses the tables; malformed tables read as zeros.
    AssemblyRecord(LinkEnvironment* env, ByteSpan chunk, ByteSpan tables);

    void renameInput(AssemblyInputEntry& entry, std::uint32_t newUid);
    void renameOutput(std::uint32_t index, std::uint32_t newUid);
    // Sets the packed format of the first image output with that uid:
    // (mipmaps < 0 ? old low bits : mipmaps) & 0xF | format << 4.
    bool configureOutput(std::uint32_t uid, std::int32_t format, std::int32_t mipmaps);

    const AssemblyInputEntry* findInput(std::uint32_t uid) const;
    bool hasOutput(std::uint32_t uid) const;

private:
    void parseTables(ByteSpan tables);
};
