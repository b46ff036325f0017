/*
 * Runs one build in two phases: planBuild reads the wires into a list of uid pairs and an emission
 * order, then buildWorkspace feeds both to a local BinaryEmitter and finalizes it. The plan is
 * made first because emitting releases the assembly records it is computed from. The emitter is
 * the state shared by the later steps, so their order matters, and the workspace is cleared only
 * after the last of them.
 */
#include "linker/binary/build_driver.h"

#include "linker/base/aligned_bytes.h"
#include "linker/binary/binary_finalizer.h"
#include "linker/binary/layout_table.h"
#include "linker/emit/binary_emitter.h"
#include "linker/workspace/link_workspace.h"

namespace {

std::uint64_t connectionOf(const InputWire& wire)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Input uid 5 and
    // output uid 7 pack to 0x0000000700000005; inputOf and outputOf take the halves apart again.
    return static_cast<std::uint64_t>(wire.inputUid) | static_cast<std::uint64_t>(wire.outputUid) << 32;
}

std::uint32_t inputOf(std::uint64_t connection) { return static_cast<std::uint32_t>(connection); }
std::uint32_t outputOf(std::uint64_t connection) { return static_cast<std::uint32_t>(connection >> 32); }

// Depth-first placement: the assemblies record consumes from, then record,
// each once; visited is indexed by push index.
void visitProducers(const LinkWorkspace& workspace, LinkerVector<AssemblyRecord*>& order,
                    LinkerVector<std::uint8_t>& visited, AssemblyRecord* record)
{
    if (record == nullptr || record->pushIndex >= visited.size() || visited[record->pushIndex] != 0) {
        return;
    }
    // Marked before descending, so a record reached again through a second wire or a cycle returns
    // at once.
    visited[record->pushIndex] = 1;
    if (auto consumed = workspace.wires().find(record->pushIndex); consumed != workspace.wires().end()) {
        for (const InputWire& wire : consumed->second.wires) {
            visitProducers(workspace, order, visited, wire.producer);
        }
    }
    order.push_back(record);
}

} // namespace

BuildPlan planBuild(LinkWorkspace& workspace)
{
    BuildPlan plan;
    const LinkerVector<AssemblyRecord*>& assemblies = workspace.assemblies();
    LinkerVector<std::uint8_t> producer(assemblies.size(), 0);
    for (const auto& [pushIndex, consumer] : workspace.wires()) {
        for (const InputWire& wire : consumer.wires) {
            plan.connections.push_back(connectionOf(wire));
            // A wire without a producer still gives a connection above, but marks no assembly as
            // read.
            if (wire.producer != nullptr && wire.producer->pushIndex < producer.size()) {
                producer[wire.producer->pushIndex] = 1;
            }
        }
        if (consumer.consumer != nullptr) {
            consumer.consumer->callerTag = 0;
        }
    }

    LinkerVector<std::uint8_t> visited(assemblies.size(), 0);
    for (AssemblyRecord* record : assemblies) {
        // Starts only from assemblies no wire reads. If C reads A, then B, and neither of those
        // reads anything, the walk from C yields A, B, C.
        if (producer[record->pushIndex] == 0) {
            visitProducers(workspace, plan.order, visited, record);
        }
    }
    return plan;
}

bool buildWorkspace(LinkWorkspace& workspace, AlignedBytes& binary, LinkerString& layoutTable, BuildMemory* memory)
{
    BinaryEmitter emitter(&workspace.environment(), &workspace.fixedInputs(),
                          memory != nullptr ? &memory->emitter : nullptr);
    BuildPlan plan = planBuild(workspace);

    // Room for every node up front, so the node list never moves while the
    // graphs and the derived outputs append to it.
    std::size_t nodes = 0;
    // Has to run before the emission loop, which releases the records whose nodes are counted
    // here.
    for (const AssemblyRecord* record : plan.order) {
        nodes += record->nodes.size();
    }
    emitter.reserveNodes(nodes + workspace.derivedOutputs().size() * BinaryEmitter::kMostDerivedOutputNodes);

    // Each record is released as soon as it is emitted; the emitter keeps
    // what it needs, and the assembly images stay with the session.
    for (AssemblyRecord* record : plan.order) {
        emitter.addGraph(*record, workspace.statistics());
        // From here on the pointer in plan.order must not be used; the connections hold plain
        // uids, so the later loop needs no record.
        workspace.releaseAssembly(record->pushIndex);
    }

    emitter.selectOutputs(workspace.choiceMode(), workspace.choiceList());
    for (const auto& [uid, derived] : workspace.derivedOutputs()) {
        emitter.emitOutputEntry(derived);
    }
    for (std::uint64_t connection : plan.connections) {
        emitter.emitConnection(inputOf(connection), outputOf(connection));
    }
    for (const auto& [mergedUid, keptUid] : workspace.mergedInputs()) {
        emitter.aliasInput(keptUid, mergedUid);
    }
    const bool handedOn = finalizeBinary(emitter, binary, memory != nullptr ? &memory->eliminator : nullptr);
    // Appended even when finalizeBinary returned false, so callers must go by the returned flag,
    // not by whether layoutTable has content.
    appendLayoutTable(emitter, layoutTable);

    workspace.clearAfterBuild();
    return handedOn;
}
