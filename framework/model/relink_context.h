// The renderer's context for pushing one graph's link data into its link
// session during a binary rebuild. It keeps the renderer's uids in step with
// the uids the linker gives when assemblies collide: every rename the linker
// reports is written into the slot that holds the renamed uid, found first
// in the uid translation scopes opened by the link data being pushed
// (innermost first), then in the graph's bindings.
//
// The graph's own uids are reached through UidBindingLookup, which the
// renderer's graph bindings implement, so the translation itself needs
// nothing of the render bridge.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

class LinkSession;

namespace Korvane::Details {

class UidTranslationScope;

// The slots of one graph's uids, searched after every scope: the renderer's
// graph bindings, keyed by the uid the graph's description gives.
class UidBindingLookup {
public:
    // The slot holding the current uid of the binding whose initial uid is
    // `uid`, of the output or the input kind; null when the graph has none.
    virtual std::uint32_t* findTranslatedUid(bool isOutput, std::uint32_t uid) = 0;

protected:
    UidBindingLookup() = default;
    UidBindingLookup(const UidBindingLookup&) = default;
    UidBindingLookup& operator=(const UidBindingLookup&) = default;
    ~UidBindingLookup() = default;
};

class RelinkContext {
public:
    RelinkContext(LinkSession* linkSession, UidBindingLookup* graphBindings, std::uint32_t stateUid)
        : session(linkSession), bindings(graphBindings), graphStateUid(stateUid)
    {
    }
    RelinkContext(const RelinkContext&) = delete;
    RelinkContext& operator=(const RelinkContext&) = delete;

    // The slot holding the current value of `uid` of that kind: a scope
    // table entry (output lookups only in scopes before their second stage,
    // input lookups only after it, following the scopes' renames), else the
    // graph binding's translated uid. Null when none holds it, or when a
    // scope holds it and no slot is wanted.
    std::uint32_t* lookupTranslatedUid(bool isOutput, std::uint32_t uid, bool wantSlot);
    // (1 << 32) | current value when a slot was found; else the uid itself.
    std::uint64_t translateUid(bool isOutput, std::uint32_t uid, bool wantSlot);
    // The linker's uid-collision report (kind 0 output, 1 input): writes
    // `newUid` into the slot of `oldUid` and returns it (null when none).
    std::uint32_t* renameUid(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid);

    LinkSession* session;
    UidBindingLookup* bindings;
    // The tag of every source the graph's link data adds.
    std::uint32_t graphStateUid;
    // Outermost first.
    Vector<UidTranslationScope*> scopes;
};

} // namespace Korvane::Details
