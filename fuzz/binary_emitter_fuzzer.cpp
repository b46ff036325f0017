// Adds arbitrary bytes as a graph assembly to a binary emitter, twice (the
// second copy reuses or recompiles the first copy's functions), on a
// bytecode engine or on a machine-code engine without code generators. The
// first byte picks the platform and the maximum image size.
#include "linker/base/aligned_bytes.h"
#include "linker/emit/binary_emitter.h"
#include "linker/image/image_block.h"
#include "linker/workspace/assembly_reader.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"
#include "linker/workspace/link_workspace.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

void checkNodes(const BinaryEmitter& emitter)
{
    for (std::size_t i = 0; i < emitter.nodes.size(); ++i) {
        const NodeRecord& node = emitter.nodes[i];
        check(node.index == i);
        check(node.block != nullptr);
        // Links name earlier nodes; a variable read names its last setter,
        // which may be the node itself.
        for (std::uint32_t dependency : node.dependencies) {
            check(dependency <= i);
        }
    }
    check(emitter.variables.empty());
    emitter.functionCode.forEach(
        [](const FunctionCodeCache::value_type& entry) { check(entry.second.usage.variableOps.empty()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    AlignedBytes image;
    image.resize(size - 1);
    if (size > 1) {
        std::memcpy(image.data(), data + 1, size - 1);
    }
    std::uint64_t options[5] = {0, 255, (choice & 2u) != 0 ? 1000u : 0u, 255, 0x103};
    LinkEnvironment environment((choice & 1u) != 0 ? 16u : 27u, options, nullptr);
    AssemblyReader reader(&environment, image.data(), image.size());
    if (!reader.accepted()) {
        return 0;
    }
    AssemblyRecord record(&environment, reader.dataChunk(), reader.tables());
    record.formatVersion = reader.formatVersion();
    record.callerTag = (choice >> 2) & 1u;
    LinkerMap<std::uint32_t, FixedInputValue> fixed;
    if (!record.inputs.empty()) {
        fixed[record.inputs[0].uid] = FixedInputValue{(choice & 8u) != 0, {1, 2, 3, 4}};
    }
    LinkStatistics statistics;
    BinaryEmitter emitter(&environment, &fixed);
    emitter.addGraph(record, statistics);
    emitter.addGraph(record, statistics);
    check(emitter.nodes.size() == 2 * record.nodes.size());
    check(statistics.counters[0] == emitter.nodes.size());
    checkNodes(emitter);
    return 0;
}
