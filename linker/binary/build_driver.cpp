#include "linker/build_driver.h"

#include "linker/aligned_bytes.h"
#include "linker/binary_emitter.h"
#include "linker/link_workspace.h"

namespace {

std::uint64_t connectionOf(const InputWire& wire)
{
    return static_cast<std::uint64_t>(wire.inputUid) | static_cast<std::uint64_t>(wire.outputUid) << 32;
}

std::uint32_t inputOf(std::uint64_t connection) { return static_cast<std::uint32_t>(connection); }
std::uint32_t outputOf(std::uint64_t connection) { return static_cast<std::uint32_t>(connection >> 32); }

} // namespace

BuildPlan planBuild(LinkWorkspace& workspace)
{
    BuildPlan plan;
    const LinkerVector<AssemblyRecord*>& assemblies = workspace.assemblies();
    LinkerVector<std::uint8_t> producer(assemblies.size(), 0);
    for (const auto& [pushIndex, consumer] : workspace.wires()) {
        for (const InputWire& wire : consumer.wires) {
            plan.connections.push_back(connectionOf(wire));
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
        if (producer[record->pushIndex] == 0) {
            workspace.visitProducers(plan.order, visited, record);
        }
    }
    return plan;
}

void LinkWorkspace::visitProducers(LinkerVector<AssemblyRecord*>& order, LinkerVector<std::uint8_t>& visited,
                                   AssemblyRecord* record) const
{
    if (record == nullptr || record->pushIndex >= visited.size() || visited[record->pushIndex] != 0) {
        return;
    }
    visited[record->pushIndex] = 1;
    if (auto consumed = wires_.find(record->pushIndex); consumed != wires_.end()) {
        for (const InputWire& wire : consumed->second.wires) {
            visitProducers(order, visited, wire.producer);
        }
    }
    order.push_back(record);
}

bool LinkWorkspace::build(AlignedBytes& binary, LinkerString& layoutTable)
{
    BinaryEmitter emitter(&environment_, &fixedInputs_);
    BuildPlan plan = planBuild(*this);

    // Each record is released as soon as it is emitted; the emitter keeps
    // what it needs, and the assembly images stay with the session.
    for (AssemblyRecord* record : plan.order) {
        emitter.addGraph(*record, statistics_);
        assemblies_[record->pushIndex] = nullptr;
        linkerDelete(record);
    }
    for (AssemblyRecord* record : assemblies_) {
        linkerDelete(record); // none is left: every record has its place in the order
    }
    assemblies_.clear();

    emitter.selectOutputs(choiceMode_, choiceList_);
    for (const auto& [uid, derived] : derivedOutputs_) {
        emitter.emitOutputEntry(derived);
    }
    for (std::uint64_t connection : plan.connections) {
        emitter.emitConnection(inputOf(connection), outputOf(connection));
    }
    for (const auto& [mergedUid, keptUid] : mergedInputs_) {
        emitter.aliasInput(keptUid, mergedUid);
    }
    const bool handedOn = emitter.finalize(binary);
    emitter.writeLayoutTable(layoutTable);

    derivedOutputs_.clear();
    choiceList_.clear();
    wires_.clear();
    mergedInputs_.clear();
    boundInputs_.clear();
    usedInputUids_.clear();
    usedOutputUids_.clear();
    choiceMode_ = 0;
    return handedOn;
}
