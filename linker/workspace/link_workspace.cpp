/*
 * Collects assemblies for a build and keeps their uids unique across the workspace. An accepted
 * image becomes a record owned by the workspace, and its outputs and then its inputs are checked
 * against the sets of used uids. A uid already taken is replaced by a fresh one, and the change
 * goes to the listener or, failing that, into a message. Repeated builtin inputs may instead be
 * merged into the first one. The caller's requests work on these same sets, so settling has to
 * come before them.
 */
#include "linker/workspace/link_workspace.h"

#include "linker/linker.h"
#include "linker/workspace/assembly_reader.h"

#include <new>

namespace {

constexpr std::uint32_t kOutputCollision = 12290;
constexpr std::uint32_t kInputCollision = 12291;
constexpr std::uint32_t kKindOutput = 0;
constexpr std::uint32_t kKindInput = 1;

} // namespace

LinkWorkspace::LinkWorkspace(std::uint32_t platformId, const std::uint64_t* options, UidCollisionListener* listener)
    : environment_(platformId, options, listener)
{
}

LinkWorkspace::~LinkWorkspace()
{
    for (AssemblyRecord* record : assemblies_) {
        linkerDelete(record);
    }
}

void LinkWorkspace::releaseAssembly(std::uint32_t pushIndex)
{
    if (pushIndex < assemblies_.size()) {
        linkerDelete(assemblies_[pushIndex]);
        // The slot is emptied, not erased, so the pushIndex of later records still matches their
        // position and the record is not deleted a second time.
        assemblies_[pushIndex] = nullptr;
    }
}

void LinkWorkspace::clearAfterBuild()
{
    for (AssemblyRecord* record : assemblies_) {
        linkerDelete(record);
    }
    assemblies_.clear();
    derivedOutputs_.clear();
    choiceList_.clear();
    // Wires hold bare pointers to the records deleted above, so they cannot outlast them.
    wires_.clear();
    mergedInputs_.clear();
    boundInputs_.clear();
    usedInputUids_.clear();
    usedOutputUids_.clear();
    choiceMode_ = 0;
}

bool LinkWorkspace::parseAssembly(const void* data, std::uint64_t size, std::uint32_t tag)
{
    AssemblyReader reader(&environment_, data, size);
    // Set before the acceptance test, so the version is available for a rejected assembly too.
    lastFormatVersion_ = reader.formatVersion();
    if (!reader.accepted()) {
        return false;
    }
    AssemblyRecord* record = linkerNew<AssemblyRecord>(&environment_, reader.dataChunk(), reader.tables());
    if (record == nullptr) {
        throw std::bad_alloc(); // out of memory is not a rejection of the assembly
    }
    record->assemblyUid = reader.assemblyUid();
    record->callerTag = tag;
    record->formatVersion = reader.formatVersion();
    // Equals the slot the record is about to take; releaseAssembly finds records by it and wires_
    // is keyed by it.
    record->pushIndex = static_cast<std::uint32_t>(assemblies_.size());
    try {
        assemblies_.push_back(record);
    } catch (...) {
        // Until push_back succeeds the workspace does not own the record, so it has to be freed
        // here.
        linkerDelete(record);
        throw;
    }
    return true;
}

// Runs the same reader as parseAssembly but keeps no record and claims no uids.
bool LinkWorkspace::checkAssembly(const void* data, std::uint64_t size)
{
    AssemblyReader reader(&environment_, data, size);
    lastFormatVersion_ = reader.formatVersion();
    return reader.accepted();
}

bool LinkWorkspace::addAssembly(const void* data, std::uint64_t size, std::uint32_t tag)
{
    const std::uint32_t shareMask = environment_.option(LINKER_OPT_SHARED_BUILTINS);
    // Marks where new records start. After a rejection the size is unchanged and the loop settles
    // nothing.
    const std::size_t before = assemblies_.size();
    const bool ok = parseAssembly(data, size, tag);
    for (std::size_t i = before; i < assemblies_.size(); ++i) {
        // All outputs of a record are settled before its first input.
        settleOutputUids(*assemblies_[i]);
        settleInputUids(*assemblies_[i], shareMask);
    }
    return ok;
}

void LinkWorkspace::settleOutputUids(AssemblyRecord& record)
{
    for (std::uint32_t i = 0; i < record.outputUids.size(); ++i) {
        const std::uint32_t uid = record.outputUids[i];
        // The insert both tests and claims the uid, so a repeat within the same record collides as
        // well.
        if (usedOutputUids_.insert(uid).second) {
            continue;
        }
        const std::uint32_t fresh = nextOutputUid();
        if (!environment_.reportUidCollision(kKindOutput, uid, fresh)) {
            environment_.addMessage(0, kOutputCollision, "not handled output UID collision");
        }
        record.renameOutput(i, fresh);
        // Claimed at once so that the next collision gets another uid. With 1, 2 and 3 used, a
        // record with outputs 2 and 3 ends up with 4 and 5.
        usedOutputUids_.insert(fresh);
    }
}

// Bit 0 of the mask shares the first builtin input and bit 1 the one after it; other builtins are
// treated as ordinary collisions.
bool LinkWorkspace::isSharedBuiltin(std::uint32_t uid, std::uint32_t shareMask) const
{
    return (uid == kBuiltinInputFirst && (shareMask & 1)) || (uid == kBuiltinInputFirst + 1 && (shareMask & 2));
}

void LinkWorkspace::settleInputUids(AssemblyRecord& record, std::uint32_t shareMask)
{
    for (AssemblyInputEntry& entry : record.inputs) {
        const std::uint32_t uid = entry.uid;
        if (usedInputUids_.insert(uid).second) {
            continue;
        }
        const std::uint32_t fresh = nextInputUid();
        if (isSharedBuiltin(uid, shareMask)) {
            // One engine input drives every graph: the copy merges into the first.
            mergedInputs_.emplace(fresh, uid);
            // The copy counts as bound, so requests cannot wire, fix or merge it on its own. A
            // shared builtin is neither reported to the listener nor noted in a message.
            boundInputs_.insert(fresh);
        } else if (!environment_.reportUidCollision(kKindInput, uid, fresh)) {
            environment_.addMessage(1, kInputCollision, "not handled input UID collision");
        }
        record.renameInput(entry, fresh);
        usedInputUids_.insert(fresh);
    }
}

namespace {

bool isBuiltinInputUid(std::uint32_t uid)
{
    return (uid & LinkWorkspace::kBuiltinInputMask) == LinkWorkspace::kBuiltinInputFirst;
}

// Once the largest uid is 0xFFFFFFFF the increment would wrap to 0 ("no
// uid") and then repeat; the smallest free uid from the cursor on keeps
// every uid unique. Used sets only grow while a workspace collects, so every
// uid below the cursor stays taken and the cursor only moves forward.
std::uint32_t smallestFreeUid(const LinkerSet<std::uint32_t>& used, std::uint32_t& cursor, bool skipBuiltins)
{
    // Example: with 1, 2, 4 and 0xFFFFFFFF used and the cursor at 0, the candidate moves from 1 to
    // 3 and stops, because the next used uid is 4. Once 3 is taken, the next call starts at 3 and
    // returns 5.
    std::uint32_t candidate = cursor == 0 ? 1 : cursor;
    for (auto it = used.lower_bound(candidate); it != used.end(); ++it) {
        if (skipBuiltins && isBuiltinInputUid(candidate)) {
            candidate = LinkWorkspace::kFirstFreshInputAfterBuiltins;
            // The iterator must follow the jump, or the comparison below would set the new
            // candidate against a uid from before it.
            it = used.lower_bound(candidate);
            if (it == used.end()) {
                break;
            }
        }
        if (*it != candidate) {
            break;
        }
        ++candidate;
    }
    // The test inside the loop runs only while a used uid is left at or after the candidate; this
    // one covers a loop that ended first.
    if (skipBuiltins && isBuiltinInputUid(candidate)) {
        candidate = LinkWorkspace::kFirstFreshInputAfterBuiltins;
    }
    // The cursor stays on the returned uid, since only the caller's insert takes it.
    cursor = candidate;
    return candidate;
}

} // namespace

// Takes one above the largest used uid, which the ordered set has at its end, and searches for
// gaps only when that would overflow. The caller must insert the result to claim it.
std::uint32_t LinkWorkspace::nextOutputUid() const
{
    if (usedOutputUids_.empty()) {
        return 1;
    }
    const std::uint32_t largest = *usedOutputUids_.rbegin();
    return largest != 0xFFFFFFFFu ? largest + 1 : smallestFreeUid(usedOutputUids_, freeOutputCursor_, false);
}

std::uint32_t LinkWorkspace::nextInputUid() const
{
    if (usedInputUids_.empty()) {
        return 1;
    }
    const std::uint32_t largest = *usedInputUids_.rbegin();
    if (largest == 0xFFFFFFFFu) {
        return smallestFreeUid(usedInputUids_, freeInputCursor_, true);
    }
    const std::uint32_t next = largest + 1;
    // A fresh uid must stay out of the builtin block: a later graph's real builtin input would
    // collide with it and could be merged into an unrelated input.
    return isBuiltinInputUid(next) ? kFirstFreshInputAfterBuiltins : next;
}
