// Links one graph assembly made from arbitrary bytes for the bytecode CPU
// engine (platform 27), or, when bit 6 of byte 0 is set, for the x86 CPU
// engine (platform 19) with the code generators installed, so function
// graphs become machine code (32-bit code, or with bit 5 Windows x64 code
// with SSE4.1): every node is translated by the binary emitter, then every
// block the nodes reach is checked and read in full, so a block over
// bytes outside the data chunk or a fix-up outside its block shows up.
//
// Input: byte 0 format version, byte 1 node count (1 to 16), then one u16
// per node (its offset in words), then the data chunk itself. The node
// offset table, one output and two inputs are appended to the chunk.
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/emit/binary_emitter.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"
#include "linker/image/node_payload.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Reads every byte of a block and checks its fix-ups lie inside it.
void checkBlock(ImageBlock& block, std::vector<std::uint8_t>& sink)
{
    if (block.size > (64u << 20)) {
        std::abort();
    }
    if (NodePayload* payload = block.payload()) {
        if (payload->byteSize() != block.size) {
            std::abort();
        }
        AlignedBytes storage;
        ImageBuffer image(storage);
        ImageBlock target(64);
        ImageCursor cursor;
        cursor.open(target, image);
        cursor.reserve(payload->byteSize());
        payload->write(cursor);
        if (cursor.position() != payload->byteSize()) {
            std::abort();
        }
        cursor.close();
        return;
    }
    const std::uint8_t* bytes = block.dataAddress();
    if (bytes != nullptr && block.size != 0) {
        sink.assign(bytes, bytes + block.size);
    }
    for (const ImageFixup& fixup : block.fixups) {
        const FixupKindRow* row = findFixupKind(fixup.kind);
        const std::uint64_t width = row != nullptr ? row->width : 1;
        if (fixup.offset + width > block.size) {
            std::abort();
        }
    }
}

void checkReachable(ImageBlock* root, std::vector<ImageBlock*>& seen, std::vector<std::uint8_t>& sink)
{
    std::vector<ImageBlock*> pending{root};
    while (!pending.empty()) {
        ImageBlock* block = pending.back();
        pending.pop_back();
        bool known = false;
        for (ImageBlock* other : seen) {
            known = known || other == block;
        }
        if (known) {
            continue;
        }
        seen.push_back(block);
        checkBlock(*block, sink);
        for (const ImageFixup& fixup : block->fixups) {
            if (fixup.kind == kFixupBlockOffset && targetBlock(fixup.target) != nullptr) {
                pending.push_back(targetBlock(fixup.target));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || size > (1u << 20)) {
        return 0;
    }
    static const std::uint32_t kVersions[] = {0, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::uint32_t version = kVersions[data[0] % 9];
    const std::uint32_t nodeCount = 1u + data[1] % 16u;
    const std::size_t headerBytes = 2 + 2 * static_cast<std::size_t>(nodeCount);
    if (size <= headerBytes) {
        return 0;
    }
    std::vector<std::uint8_t> chunk(data + headerBytes, data + size);
    while (chunk.size() % 4 != 0) {
        chunk.push_back(0);
    }
    const auto bodyBytes = static_cast<std::uint32_t>(chunk.size());
    const auto nodeTableOffset = static_cast<std::uint32_t>(chunk.size());
    for (std::uint32_t i = 0; i < nodeCount; ++i) {
        const std::uint32_t words = static_cast<std::uint32_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);
        putU32(chunk, (4 * words) % bodyBytes);
    }
    const auto outputTableOffset = static_cast<std::uint32_t>(chunk.size());
    putU32(chunk, 0); // a float output
    putU32(chunk, nodeCount - 1);
    const auto defaultsOffset = static_cast<std::uint32_t>(chunk.size());
    putU32(chunk, 0x3F800000);
    for (int i = 0; i < 4; ++i) {
        putU32(chunk, 0);
    }

    std::vector<std::uint8_t> tables;
    putU16(tables, 1);
    putU16(tables, 2);
    putU32(tables, 0x100);
    putU32(tables, 0); // float input
    putU32(tables, 0x200);
    putU32(tables, 5); // image input
    putU32(tables, 0x300);
    putU32(tables, nodeCount);
    putU32(tables, nodeTableOffset);
    putU32(tables, outputTableOffset);
    putU32(tables, defaultsOffset);

    // 4-aligned storage for the chunk: function graphs pad by address.
    std::vector<std::uint32_t> storage((chunk.size() + 3) / 4);
    std::memcpy(storage.data(), chunk.data(), chunk.size());

    static const bool installed = [] {
        installAllCodeGenDrivers();
        return true;
    }();
    (void)installed;
    const std::uint64_t caps = (data[0] & 0x20) != 0 ? 0x103 : 0;
    const std::uint64_t options[5] = {0, 255, 0, 255, caps};
    const std::uint32_t platform = (data[0] & 0x40) != 0 ? EnginePlatform::kSse2 : EnginePlatform::kNeonNoJit;
    LinkEnvironment environment(platform, options, nullptr);
    AssemblyRecord record(&environment, ByteSpan(storage.data(), chunk.size()),
                          ByteSpan(tables.data(), tables.size()));
    record.formatVersion = version;
    record.callerTag = 1;
    if (data[0] & 0x80) {
        record.inputRenames.emplace(0x200, 0x201);
    }

    LinkStatistics statistics;
    {
        BinaryEmitter emitter(&environment, nullptr);
        emitter.addGraph(record, statistics);
        std::vector<ImageBlock*> seen;
        std::vector<std::uint8_t> sink;
        for (NodeRecord& node : emitter.nodes) {
            if (node.block == nullptr || node.block->size < 4) {
                std::abort();
            }
            checkReachable(node.block, seen, sink);
            for (std::uint32_t dependency : node.dependencies) {
                if (dependency >= emitter.nodes.size()) {
                    std::abort();
                }
            }
        }
        for (ImageBlock* block : emitter.payloadBlocks) {
            checkReachable(block, seen, sink);
        }
    }
    return 0;
}
