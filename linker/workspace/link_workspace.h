// The linker's working set for one link: the graph assemblies pushed so far,
// the link environment, the caller's requests on outputs and inputs, and the
// output and input uids already taken. A session creates it with the first
// source, the build consumes it, and the session then discards it.
//
// Every uid of a link is unique: an assembly whose uid is already taken gets
// a fresh one when it joins (addAssembly), and the session's owner is told.
//
// The workspace stage hands the accepted assemblies, with their records and
// the requests, to the build driver, which runs them through the emitter.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/output_derivation.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"

#include <cstdint>

class AlignedBytes;
class UidCollisionListener;

// One recorded wire: the consumer's input reads the producer's output.
struct InputWire {
    std::uint32_t inputUid = 0;
    AssemblyRecord* producer = nullptr; // not owned
    std::uint32_t outputUid = 0;
};

// The wires one assembly consumes, in the order they were made.
struct ConsumerWires {
    AssemblyRecord* consumer = nullptr; // not owned
    LinkerVector<InputWire> wires;
};

// A constant given to an input; isNull keeps the input's default as the constant.
struct FixedInputValue {
    bool isNull = true;
    std::uint32_t value[4] = {};
};

struct StoredDerivation {
    std::uint32_t uid = 0;
    OutputDerivation derivation;
};

class LinkWorkspace {
public:
    // Uids from 0x80000000 to 0x8000000F are kept for built-in inputs.
    static constexpr std::uint32_t kBuiltinInputFirst = 0x80000000;
    static constexpr std::uint32_t kBuiltinInputMask = 0xFFFFFFF0;
    static constexpr std::uint32_t kFirstFreshInputAfterBuiltins = 0x80000010;

    // options: the setup's option array (read live, not owned).
    LinkWorkspace(std::uint32_t platformId, const std::uint64_t* options, UidCollisionListener* listener);
    ~LinkWorkspace();
    LinkWorkspace(const LinkWorkspace&) = delete;
    LinkWorkspace& operator=(const LinkWorkspace&) = delete;

    // Pushes one assembly image (kept alive by the caller until the build)
    // and makes its uids unique; true when the reader accepted it.
    bool addAssembly(const void* data, std::uint64_t size, std::uint32_t tag);
    // The reading step of addAssembly.
    bool parseAssembly(const void* data, std::uint64_t size, std::uint32_t tag);
    // The checks of that step alone (messages and format version included),
    // without keeping a record: the image may change right after.
    bool checkAssembly(const void* data, std::uint64_t size);

    // The largest used output uid plus 1; only while some output uid is used.
    std::uint32_t nextOutputUid() const;
    // The largest used input uid plus 1, skipping the built-in range.
    std::uint32_t nextInputUid() const;

    // Requests (result codes of LinkResult).
    std::uint32_t wire(std::uint32_t inputUid, std::uint32_t outputUid);
    std::uint32_t mergeInputs(std::uint32_t keptUid, std::uint32_t mergedUid);
    std::uint32_t fixInput(std::uint32_t inputUid, const std::uint32_t* value);
    bool deriveOutput(std::uint32_t& outUid, const OutputDerivation& request);
    bool chooseOutput(bool keep, std::uint32_t uid);
    bool configureOutput(std::uint32_t uid, std::int32_t format, std::int32_t mipmaps);
    // Whether from consumes, directly or through other assemblies, from to.
    bool reaches(const AssemblyRecord* from, const AssemblyRecord* to) const;
    void storeFixedInput(std::uint32_t uid, const std::uint32_t* value);

    // After a build has emitted it: deletes the record of the assembly with
    // that push index (the assembly image stays with the session).
    void releaseAssembly(std::uint32_t pushIndex);
    // After a build: deletes every record left and forgets the requests,
    // keeping the fixed values, messages and statistics.
    void clearAfterBuild();

    // What the session, the build and the emitter read.
    const LinkerVector<AssemblyRecord*>& assemblies() const { return assemblies_; }
    std::uint32_t lastFormatVersion() const { return lastFormatVersion_; }
    LinkEnvironment& environment() { return environment_; }
    const LinkEnvironment& environment() const { return environment_; }
    const LinkerMap<std::uint32_t, StoredDerivation>& derivedOutputs() const { return derivedOutputs_; }
    // 0: choiceList names outputs to leave out; 1: the only outputs to keep.
    std::uint8_t choiceMode() const { return choiceMode_; }
    const LinkerSet<std::uint32_t>& choiceList() const { return choiceList_; }
    // Keyed by the consumer's push index, so the order is deterministic.
    const LinkerMap<std::uint32_t, ConsumerWires>& wires() const { return wires_; }
    const LinkerMap<std::uint32_t, std::uint32_t>& mergedInputs() const { return mergedInputs_; }
    const LinkerMap<std::uint32_t, FixedInputValue>& fixedInputs() const { return fixedInputs_; }
    const LinkerSet<std::uint32_t>& boundInputs() const { return boundInputs_; }
    const LinkerSet<std::uint32_t>& usedOutputUids() const { return usedOutputUids_; }
    const LinkerSet<std::uint32_t>& usedInputUids() const { return usedInputUids_; }
    LinkStatistics& statistics() { return statistics_; }

private:
    void settleOutputUids(AssemblyRecord& record);
    void settleInputUids(AssemblyRecord& record, std::uint32_t shareMask);
    bool isSharedBuiltin(std::uint32_t uid, std::uint32_t shareMask) const;
    AssemblyRecord* findProducer(std::uint32_t outputUid) const;
    AssemblyRecord* findConsumer(std::uint32_t inputUid) const;
    const AssemblyInputEntry* findInput(std::uint32_t inputUid) const;
    bool isAssemblyOutput(std::uint32_t outputUid) const;
    bool derivationSourcesKnown(const OutputDerivation& request) const;

    LinkerVector<AssemblyRecord*> assemblies_; // owned, in push order
    std::uint32_t lastFormatVersion_ = 0;
    LinkEnvironment environment_;
    LinkerMap<std::uint32_t, StoredDerivation> derivedOutputs_;
    std::uint8_t choiceMode_ = 0;
    LinkerSet<std::uint32_t> choiceList_;
    LinkerMap<std::uint32_t, ConsumerWires> wires_;
    LinkerMap<std::uint32_t, std::uint32_t> mergedInputs_; // merged uid -> kept uid
    LinkerMap<std::uint32_t, FixedInputValue> fixedInputs_;
    LinkerSet<std::uint32_t> boundInputs_;
    LinkerSet<std::uint32_t> usedOutputUids_;
    LinkerSet<std::uint32_t> usedInputUids_;
    LinkStatistics statistics_;
    // Where the search for a free uid resumes once the largest uid is taken.
    mutable std::uint32_t freeOutputCursor_ = 1;
    mutable std::uint32_t freeInputCursor_ = 1;
};
