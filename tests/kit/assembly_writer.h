// Writes graph assembly images for tests: header, block, data chunk (node
// bytes, node offset table, output table, input defaults) and tables, with
// deliberately broken variants for the reader's checks. Node bytes are
// arbitrary, so later writers can put real node bodies in them.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "tests/kit/little_endian_bytes.h"

#include <cstdint>
#include <vector>

namespace TestKit {


// Output descriptor words as the output table stores them.
std::uint32_t imageOutputDescriptor(std::uint32_t pixelFormat, std::uint32_t mipmaps, bool outputFlag);
std::uint32_t valueOutputDescriptor(std::uint32_t valueType);

class AssemblyWriter {
public:
    AssemblyWriter& formatVersion(std::uint16_t version);
    AssemblyWriter& assemblyUid(std::uint32_t uid);
    // Appends a node; its offset goes into the node offset table.
    AssemblyWriter& node(Bytes bytes);
    AssemblyWriter& output(std::uint32_t uid, std::uint32_t descriptor, std::uint32_t nodeIndex = 0);
    AssemblyWriter& input(std::uint32_t typeWord, std::uint32_t uid);
    AssemblyWriter& inputDefaults(Bytes bytes);
    // Writes this node count instead of the number of nodes added.
    AssemblyWriter& nodeCountOverride(std::uint32_t count);

    Bytes build() const;

    // Layout facts of the last build, for tests that patch or inspect it.
    static constexpr std::size_t kDataChunkOffset = 52;

private:
    std::uint16_t version_ = 9;
    std::uint32_t uid_ = 0x1234;
    std::vector<Bytes> nodes_;
    struct Output {
        std::uint32_t uid, descriptor, nodeIndex;
    };
    std::vector<Output> outputs_;
    struct Input {
        std::uint32_t typeWord, uid;
    };
    std::vector<Input> inputs_;
    Bytes defaults_;
    bool overrideNodeCount_ = false;
    std::uint32_t nodeCount_ = 0;
};

// One image per reader check, each failing exactly that check; the result
// is {image, expected code}. Misalignment is shown with AlignedImage.
struct BrokenAssembly {
    const char* what;
    Bytes image;
    std::uint32_t code;
};
std::vector<BrokenAssembly> brokenAssemblies();

// A correct 52-byte image: empty data chunk and empty tables.
Bytes minimalAssembly(std::uint16_t version = 9);

// A graph with the given output uids (float outputs) and input uids (float
// inputs), one node.
Bytes simpleGraph(const std::vector<std::uint32_t>& outputUids, const std::vector<std::uint32_t>& inputUids,
                  std::uint32_t assemblyUid = 0x1234);

void patchU16(Bytes& image, std::size_t offset, std::uint16_t value);
void patchU32(Bytes& image, std::size_t offset, std::uint32_t value);

// Bytes placed at a chosen distance from a 64-byte boundary.
class AlignedImage {
public:
    AlignedImage(const Bytes& bytes, std::size_t misalignment = 0);
    const std::uint8_t* data() const { return storage_.data() + offset_; }
    std::uint64_t size() const { return size_; }

private:
    AlignedBytes storage_;
    std::size_t offset_;
    std::uint64_t size_;
};

} // namespace TestKit
