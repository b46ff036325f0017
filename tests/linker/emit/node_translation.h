// A test harness that translates single nodes the way the binary emitter
// does, over a data chunk built with the kit's writers.
#pragma once

#include "linker/emit/node_translator.h"
#include "linker/image/image_block.h"
#include "linker/image/image_cursor.h"
#include "linker/workspace/engine_platform.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/node_body_writer.h"
#include "tests/kit/recording_code_gen_driver.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace TranslationTest {

using TestKit::ByteWriter;
using TestKit::Bytes;
using TestKit::DataChunkWriter;

constexpr std::uint32_t kBytecode = EnginePlatform::kNeonNoJit; // CPU, function bytecode
constexpr std::uint32_t kJit = EnginePlatform::kStdc;           // CPU, machine code
constexpr std::uint32_t kGpu = EnginePlatform::kD3d11X64;
constexpr std::uint64_t kAnyBlock = ~0ull;

struct Fixup {
    std::uint64_t offset;
    std::int32_t kind;
    // Kind 2: global node index; kind 3: input uid; kind 1: kAnyBlock.
    std::uint64_t target;
};

inline std::uint32_t floatWord(float value) { return std::bit_cast<std::uint32_t>(value); }

inline Bytes le32(std::initializer_list<std::uint32_t> words)
{
    ByteWriter out;
    out.words(words);
    return out.data();
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline std::uint32_t constantFunction(DataChunkWriter& data, float value)
{
    TestKit::FunctionGraphWriter graph;
    graph.floatConstant(value);
    return data.add(graph.bytes());
}

// The bytes and fix-ups of one translated node block.
struct Translated {
    Bytes bytes;
    std::vector<ImageFixup> fixups;
    ImageBlock* block = nullptr;

    ImageBlock* referenced(std::uint64_t offset) const
    {
        for (const ImageFixup& fixup : fixups) {
            if (fixup.offset == offset && fixup.kind == kFixupBlockOffset) {
                return targetBlock(fixup.target);
            }
        }
        return nullptr;
    }
};

inline Bytes blockBytes(const ImageBlock& block)
{
    const std::uint8_t* data = block.dataAddress();
    return data == nullptr ? Bytes{} : Bytes(data, data + block.size);
}

// One emitter over a link environment, with recording code generators, and
// one graph whose earlier nodes have the kinds asked for. Each translate()
// runs one node the way the emitter runs it.
class Translation {
public:
    explicit Translation(std::uint32_t platform, std::uint32_t formatVersion = 9)
        : environment(platform, options_, nullptr), emitter(&environment), version_(formatVersion),
          table_(recording.table())
    {
        emitter.codeGenDrivers = &table_;
    }

    // earlierKinds: the kinds of nodes 0 .. index-1 of the graph.
    Translated translate(std::uint32_t header, const Bytes& body, std::uint32_t index = 2,
                         std::vector<std::uint32_t> earlierKinds = {})
    {
        freeze();
        const std::uint32_t first = static_cast<std::uint32_t>(emitter.nodes.size());
        emitter.nodes.resize(first + index + 1);
        for (std::uint32_t i = 0; i <= index; ++i) {
            NodeRecord& node = emitter.nodes[first + i];
            node.indexInGraph = i;
            node.index = first + i;
            node.header = i < earlierKinds.size() ? earlierKinds[i] : 12u;
        }
        emitter.nodes[first + index].header = header;
        emitter.nodes.resize(first + index + 1);

        NodeContext context(emitter, first, index);
        context.dataChunk = ByteSpan(chunk_.data(), data.bytes().size());
        context.formatVersion = version_;
        ByteSpan reader(body.data(), body.size());
        NodeTranslator translator(context);
        translator.translate(reader, statistics);
        translator.finish();
        const LinkerVector<std::uint32_t>& linked = emitter.nodes[first + index].dependencies;
        dependencies.assign(linked.begin(), linked.end());
        nodeFlags = emitter.nodes[first + index].flags;
        Translated result;
        result.block = emitter.nodes[first + index].block;
        result.bytes = blockBytes(*result.block);
        result.fixups = result.block->fixups;
        return result;
    }

    const std::uint8_t* chunkAt(std::uint32_t offset) const
    {
        return reinterpret_cast<const std::uint8_t*>(chunk_.data()) + offset;
    }

    // The chunk bytes stay put from the first translation on.
    void freeze()
    {
        if (chunk_.empty()) {
            chunk_.resize((data.bytes().size() + 3) / 4 + 1, 0u);
            std::memcpy(chunk_.data(), data.bytes().data(), data.bytes().size());
        }
    }

private:
    std::uint64_t options_[5] = {0, 255, 0, 255, 0x103};

public:
    LinkEnvironment environment;
    TestKit::CodeGenRecording recording;
    EmitterState emitter;
    DataChunkWriter data;
    LinkStatistics statistics;
    std::vector<std::uint32_t> dependencies;
    std::uint32_t nodeFlags = 0;

private:
    std::uint32_t version_;
    CodeGenDriverTable table_;
    std::vector<std::uint32_t> chunk_;
};

} // namespace TranslationTest
