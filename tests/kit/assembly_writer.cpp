/*
 * Builds small binary graph images in memory for tests, some well formed and some with one part
 * damaged. The AssemblyWriter setters only collect parts and return the writer for chaining;
 * build() then lays them out as header, block header, data chunk and tables, working out sizes and
 * offsets as it goes. The helpers after it start from a built image and overwrite bytes at fixed
 * positions, so a layout change in build() must be carried into their offsets too.
 */
#include "tests/kit/assembly_writer.h"

#include <cstring>

namespace TestKit {
namespace {

constexpr std::uint32_t kHeaderSize = 28;
constexpr std::uint32_t kBlockFlags = 0x10002;

} // namespace

std::uint32_t imageOutputDescriptor(std::uint32_t pixelFormat, std::uint32_t mipmaps, bool outputFlag)
{
    // Mipmaps take bits 0 to 3, the pixel format bits 4 to 15 and the flag bit 16; wider values
    // are cut to their field. Format 2 with 3 mipmaps and the flag set gives 0x10023.
    return (mipmaps & 0xF) | ((pixelFormat & 0xFFF) << 4) | (outputFlag ? 0x10000u : 0u);
}

std::uint32_t valueOutputDescriptor(std::uint32_t valueType) { return 0x20000u | (valueType & 0xF); }

void patchU16(Bytes& image, std::size_t offset, std::uint16_t value)
{
    image.at(offset) = static_cast<std::uint8_t>(value);
    image.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void patchU32(Bytes& image, std::size_t offset, std::uint32_t value)
{
    // Lowest byte first, so 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

AssemblyWriter& AssemblyWriter::formatVersion(std::uint16_t version)
{
    version_ = version;
    return *this;
}

AssemblyWriter& AssemblyWriter::assemblyUid(std::uint32_t uid)
{
    uid_ = uid;
    return *this;
}

AssemblyWriter& AssemblyWriter::node(Bytes bytes)
{
    nodes_.push_back(std::move(bytes));
    return *this;
}

AssemblyWriter& AssemblyWriter::output(std::uint32_t uid, std::uint32_t descriptor, std::uint32_t nodeIndex)
{
    outputs_.push_back({uid, descriptor, nodeIndex});
    return *this;
}

AssemblyWriter& AssemblyWriter::input(std::uint32_t typeWord, std::uint32_t uid)
{
    inputs_.push_back({typeWord, uid});
    return *this;
}

AssemblyWriter& AssemblyWriter::inputDefaults(Bytes bytes)
{
    defaults_ = std::move(bytes);
    return *this;
}

AssemblyWriter& AssemblyWriter::nodeCountOverride(std::uint32_t count)
{
    // A separate flag lets a test write any count, zero included, while the node offset table
    // keeps its true length.
    overrideNodeCount_ = true;
    nodeCount_ = count;
    return *this;
}

Bytes AssemblyWriter::build() const
{
    // Data chunk: node bytes, node offset table, output table, input defaults.
    Bytes chunk;
    std::vector<std::uint32_t> nodeOffsets;
    // Offsets count from the start of the chunk, not of the image. Padding to four bytes keeps the
    // next node and the tables aligned within it: after a 5-byte node the next one starts at 8.
    for (const Bytes& node : nodes_) {
        nodeOffsets.push_back(static_cast<std::uint32_t>(chunk.size()));
        chunk.insert(chunk.end(), node.begin(), node.end());
        while (chunk.size() % 4 != 0) {
            chunk.push_back(0);
        }
    }
    const auto nodeTableOffset = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t offset : nodeOffsets) {
        putU32(chunk, offset);
    }
    const auto outputTableOffset = static_cast<std::uint32_t>(chunk.size());
    for (const Output& output : outputs_) {
        putU32(chunk, output.descriptor);
        putU32(chunk, output.nodeIndex);
    }
    const auto defaultsOffset = static_cast<std::uint32_t>(chunk.size());
    chunk.insert(chunk.end(), defaults_.begin(), defaults_.end());

    Bytes tables;
    putU16(tables, static_cast<std::uint16_t>(outputs_.size()));
    putU16(tables, static_cast<std::uint16_t>(inputs_.size()));
    for (const Output& output : outputs_) {
        putU32(tables, output.uid);
    }
    for (const Input& input : inputs_) {
        putU32(tables, input.typeWord);
        putU32(tables, input.uid);
    }
    putU32(tables, overrideNodeCount_ ? nodeCount_ : static_cast<std::uint32_t>(nodes_.size()));
    putU32(tables, nodeTableOffset);
    putU32(tables, outputTableOffset);
    putU32(tables, defaultsOffset);

    const auto chunkSize = static_cast<std::uint32_t>(chunk.size());
    // 24 is the block header, the six words from blockSize to the constant 2 below. A 16-byte
    // chunk and 32 bytes of tables make a block of 72 bytes and an image of 100.
    const auto blockSize = static_cast<std::uint32_t>(24 + chunk.size() + tables.size());
    Bytes image {'Q', 'N', 'A', 'M'};
    putU16(image, 0);
    putU16(image, version_);
    putU32(image, 0);
    putU32(image, uid_);
    putU32(image, kHeaderSize + blockSize);
    putU32(image, kHeaderSize);
    putU32(image, 0);
    putU32(image, blockSize);
    putU32(image, kBlockFlags);
    putU32(image, 0);
    putU32(image, 1);
    putU32(image, chunkSize);
    putU32(image, 2);
    image.insert(image.end(), chunk.begin(), chunk.end());
    image.insert(image.end(), tables.begin(), tables.end());
    return image;
}

Bytes minimalAssembly(std::uint16_t version)
{
    Bytes image = AssemblyWriter().formatVersion(version).build();
    // Drop the tables so the block is exactly its 24-byte header.
    image.resize(52);
    // Both stored sizes still describe the longer image, so they are cut to match it.
    patchU32(image, 16, 52);
    patchU32(image, 28, 24);
    return image;
}

Bytes simpleGraph(const std::vector<std::uint32_t>& outputUids, const std::vector<std::uint32_t>& inputUids,
                  std::uint32_t assemblyUid)
{
    AssemblyWriter writer;
    writer.assemblyUid(assemblyUid).node({1, 2, 3, 4});
    for (std::uint32_t uid : outputUids) {
        writer.output(uid, valueOutputDescriptor(0));
    }
    for (std::uint32_t uid : inputUids) {
        writer.input(0, uid);
    }
    return writer.build();
}

std::vector<BrokenAssembly> brokenAssemblies()
{
    // This image has 100 bytes: the header at 0 to 27, the block header at 28 to 51, then chunk
    // and tables. The patch offsets below are positions in it.
    const Bytes good = simpleGraph({1}, {2});
    auto variant = [&](const char* what, std::uint32_t code, auto patch) {
        Bytes image = good;
        patch(image);
        return BrokenAssembly{what, image, code};
    };
    std::vector<BrokenAssembly> cases;
    cases.push_back(variant("27 bytes", 1001, [](Bytes& b) { b.resize(27); }));
    cases.push_back(variant("total size one more than the size", 1001,
                            [](Bytes& b) { patchU32(b, 16, static_cast<std::uint32_t>(b.size() + 1)); }));
    cases.push_back(variant("magic", 1002, [](Bytes& b) { b[3] = 'X'; }));
    cases.push_back(variant("format version 10", 1003, [](Bytes& b) { patchU16(b, 6, 10); }));
    cases.push_back(variant("format version 1", 1004, [](Bytes& b) { patchU16(b, 6, 1); }));
    cases.push_back(variant("header size", 1005, [](Bytes& b) { patchU32(b, 20, 32); }));
    cases.push_back(variant("word after the header size", 1005, [](Bytes& b) { patchU32(b, 24, 1); }));
    // The stored total is cut along with the bytes, so it still agrees with the image and only the
    // block is missing.
    cases.push_back(variant("header only", 1007, [](Bytes& b) {
        b.resize(28);
        patchU32(b, 16, 28);
    }));
    // 100 - 27 is 73, one more than the 72 bytes that follow the header.
    cases.push_back(variant("block size", 1008, [](Bytes& b) { patchU32(b, 28, static_cast<std::uint32_t>(b.size() - 27)); }));
    cases.push_back(variant("block flags", 1009, [](Bytes& b) { patchU32(b, 32, 0x10003); }));
    cases.push_back(variant("reserved block word", 1010, [](Bytes& b) { patchU32(b, 36, 1); }));
    cases.push_back(variant("chunk count", 1010, [](Bytes& b) { patchU32(b, 40, 2); }));
    cases.push_back(variant("chunk kind", 1010, [](Bytes& b) { patchU32(b, 48, 1); }));
    // The block has 48 bytes after its own header; 100 - 28 - 23 claims 49.
    cases.push_back(variant("data chunk larger than the block", 1011,
                            [](Bytes& b) { patchU32(b, 44, static_cast<std::uint32_t>(b.size() - 28 - 23)); }));
    return cases;
}

AlignedImage::AlignedImage(const Bytes& bytes, std::size_t misalignment) : offset_(misalignment), size_(bytes.size())
{
    // The extra byte keeps the storage non-empty even for empty input, so data() has an element to
    // point at.
    storage_.resize(bytes.size() + misalignment + 1);
    // memcpy must not get a null pointer even for zero bytes, and an empty vector's data() may be
    // null.
    if (!bytes.empty()) {
        std::memcpy(storage_.data() + offset_, bytes.data(), bytes.size());
    }
}

} // namespace TestKit
