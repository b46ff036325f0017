// The caller's requests on a link workspace: wiring, merging and fixing
// inputs, deriving, choosing and configuring outputs. Each request is checked
// in full before it changes anything; nothing is emitted until the build.
#include "linker/workspace/link_workspace.h"

#include "linker/linker.h"

// Walks the records in push order. Each slot must still hold a record, because a slot emptied by
// releaseAssembly would be dereferenced here.
AssemblyRecord* LinkWorkspace::findProducer(std::uint32_t outputUid) const
{
    for (AssemblyRecord* record : assemblies_) {
        if (record->hasOutput(outputUid)) {
            return record;
        }
    }
    return nullptr;
}

AssemblyRecord* LinkWorkspace::findConsumer(std::uint32_t inputUid) const
{
    for (AssemblyRecord* record : assemblies_) {
        if (record->findInput(inputUid) != nullptr) {
            return record;
        }
    }
    return nullptr;
}

// The entry returned lies inside its record, so it is valid only as long as that record and its
// input list stay in place.
const AssemblyInputEntry* LinkWorkspace::findInput(std::uint32_t inputUid) const
{
    for (const AssemblyRecord* record : assemblies_) {
        if (const AssemblyInputEntry* entry = record->findInput(inputUid)) {
            return entry;
        }
    }
    return nullptr;
}

bool LinkWorkspace::isAssemblyOutput(std::uint32_t outputUid) const { return findProducer(outputUid) != nullptr; }

// Tells whether "from" depends on "to", directly or through other assemblies, by a depth-first
// walk from each consumer to the producers wired into it. An assembly reaches itself.
bool LinkWorkspace::reaches(const AssemblyRecord* from, const AssemblyRecord* to) const
{
    if (from == to) {
        return true;
    }
    auto consumed = wires_.find(from->pushIndex);
    if (consumed == wires_.end()) {
        return false;
    }
    // The wires form no cycle, so the walk ends.
    for (const InputWire& wire : consumed->second.wires) {
        if (reaches(wire.producer, to)) {
            return true;
        }
    }
    return false;
}

std::uint32_t LinkWorkspace::wire(std::uint32_t inputUid, std::uint32_t outputUid)
{
    if (assemblies_.empty()) {
        return LinkResult::kRequestRefused;
    }
    AssemblyRecord* producer = findProducer(outputUid);
    AssemblyRecord* consumer = findConsumer(inputUid);
    if (producer == nullptr || consumer == nullptr) {
        return LinkResult::kRequestRefused;
    }
    if (producer == consumer) {
        return LinkResult::kSameAssembly;
    }
    if (boundInputs_.count(inputUid) != 0) {
        return LinkResult::kInputBound;
    }
    // The new wire makes the consumer depend on the producer, so a producer that already depends
    // on the consumer would close a loop. If B already feeds A, wiring an output of A into B asks
    // reaches(A, B), which is true, and the wire is refused. This check is what lets the recursion
    // in reaches end.
    if (reaches(producer, consumer)) {
        return LinkResult::kWireCycle;
    }
    // Indexing creates the consumer's list on its first wire, so it waits until no refusal is
    // possible.
    ConsumerWires& list = wires_[consumer->pushIndex];
    list.consumer = consumer;
    list.wires.push_back({inputUid, producer, outputUid});
    // From here on wire, mergeInputs and fixInput answer kInputBound for this input.
    boundInputs_.insert(inputUid);
    return LinkResult::kOk;
}

std::uint32_t LinkWorkspace::mergeInputs(std::uint32_t keptUid, std::uint32_t mergedUid)
{
    // The kept input must be unbound too: merging into an input that was itself merged away would
    // make a chain of two steps.
    if (boundInputs_.count(keptUid) != 0 || boundInputs_.count(mergedUid) != 0) {
        return LinkResult::kInputBound;
    }
    const AssemblyInputEntry* kept = findInput(keptUid);
    const AssemblyInputEntry* merged = findInput(mergedUid);
    // An input of unknown type counts as not found.
    if (kept == nullptr || merged == nullptr || kept->valueType == ValueType::kUnknown ||
        merged->valueType == ValueType::kUnknown) {
        return LinkResult::kRequestRefused;
    }
    if (kept->valueType != merged->valueType) {
        return LinkResult::kTypeMismatch;
    }
    // Example: after 7 was merged into 5, merging 5 into 3 stores 5 -> 3, and the loop below turns
    // 7 -> 5 into 7 -> 3.
    mergedInputs_[mergedUid] = keptUid;
    // Earlier merges into mergedUid follow it, so no chain is longer than one step.
    for (auto& merge : mergedInputs_) {
        if (merge.second == mergedUid) {
            merge.second = keptUid;
        }
    }
    // Only the merged input becomes bound; the kept one can still be wired, fixed or merged
    // further.
    boundInputs_.insert(mergedUid);
    return LinkResult::kOk;
}

std::uint32_t LinkWorkspace::fixInput(std::uint32_t inputUid, const std::uint32_t* value)
{
    if (boundInputs_.count(inputUid) != 0) {
        return LinkResult::kInputBound;
    }
    const AssemblyInputEntry* entry = findInput(inputUid);
    if (entry == nullptr) {
        return LinkResult::kRequestRefused;
    }
    if (entry->valueType == ValueType::kImage || entry->valueType == ValueType::kString ||
        entry->valueType == ValueType::kFont) {
        return LinkResult::kNotFixable;
    }
    // A null value is accepted and stored as a null constant.
    storeFixedInput(inputUid, value);
    // Inputs merged into this one become constants of their own.
    for (auto merge = mergedInputs_.begin(); merge != mergedInputs_.end();) {
        if (merge->second == inputUid) {
            storeFixedInput(merge->first, value);
            // erase returns the next entry, which keeps the walk valid while entries are removed.
            merge = mergedInputs_.erase(merge);
        } else {
            ++merge;
        }
    }
    return LinkResult::kOk;
}

// Copies four words whatever the input's type, so a non-null value must point to four readable
// words even for a single float.
void LinkWorkspace::storeFixedInput(std::uint32_t uid, const std::uint32_t* value)
{
    FixedInputValue fixed;
    fixed.isNull = value == nullptr;
    if (value != nullptr) {
        for (int i = 0; i < 4; ++i) {
            fixed.value[i] = value[i];
        }
    }
    fixedInputs_.emplace(uid, fixed);
    boundInputs_.insert(uid);
}

bool LinkWorkspace::derivationSourcesKnown(const OutputDerivation& request) const
{
    // The main source has to be known when no remap is given or when format or mipmaps is
    // negative. With a remap and both values given it is not checked, and only the channel sources
    // count.
    if (request.remap == 0 || request.format < 0 || request.mipmaps < 0) {
        if (usedOutputUids_.count(request.sourceOutputUid) == 0) {
            return false;
        }
    }
    if (request.remap != 0) {
        bool anySource = false;
        for (const ChannelSource& channel : request.channels) {
            // Uid 0 marks a channel without a source; a remap needs at least one channel that has
            // one.
            if (channel.sourceOutputUid == 0) {
                continue;
            }
            if (usedOutputUids_.count(channel.sourceOutputUid) == 0) {
                return false;
            }
            anySource = true;
        }
        if (!anySource) {
            return false;
        }
    }
    return true;
}

// Sources are looked up among the used output uids, which include earlier derived outputs, so
// derivations can build on each other. outUid is written only on success.
bool LinkWorkspace::deriveOutput(std::uint32_t& outUid, const OutputDerivation& request)
{
    if (!derivationSourcesKnown(request)) {
        return false;
    }
    StoredDerivation stored;
    stored.uid = nextOutputUid();
    stored.derivation = request;
    // Without a remap the four channels map straight through from the main source, channel k to
    // channel k, replacing whatever the request held there.
    if (request.remap == 0) {
        for (std::int32_t k = 0; k < 4; ++k) {
            stored.derivation.channels[k].sourceOutputUid = request.sourceOutputUid;
            stored.derivation.channels[k].sourceChannel = k;
        }
        stored.derivation.levels = 0;
    }
    derivedOutputs_.emplace(stored.uid, stored);
    // nextOutputUid reserves nothing; without this insert the next request would get the same uid.
    usedOutputUids_.insert(stored.uid);
    outUid = stored.uid;
    return true;
}

// The list holds exceptions to the mode: in mode 0 the outputs to drop, in mode 1 the outputs to
// keep. Dropping uid 0 switches to mode 1 with an empty list, so nothing is kept until it is
// chosen.
bool LinkWorkspace::chooseOutput(bool keep, std::uint32_t uid)
{
    if (!keep && uid == 0) {
        choiceMode_ = 1;
        choiceList_.clear();
        return true;
    }
    // True when the request adds an exception; otherwise it takes one back. After (false, 0), the
    // call (true, 9) lists 9 and (false, 9) removes it again. Only assembly outputs can be listed,
    // and removing an unlisted uid returns false.
    if (keep == (choiceMode_ == 1)) {
        if (!isAssemblyOutput(uid)) {
            return false;
        }
        choiceList_.insert(uid);
        return true;
    }
    return choiceList_.erase(uid) != 0;
}

// Searches the assemblies only, so the uid of a derived output returns false.
bool LinkWorkspace::configureOutput(std::uint32_t uid, std::int32_t format, std::int32_t mipmaps)
{
    for (AssemblyRecord* record : assemblies_) {
        if (record->configureOutput(uid, format, mipmaps)) {
            return true;
        }
    }
    return false;
}
