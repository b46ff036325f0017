// The build driver, the last stage of a link: turns a filled link workspace
// into one engine binary and its layout table, which the session keeps for
// its caller (and for the cache map of the next build). It orders the
// assemblies so that every assembly reaches the binary emitter after the
// assemblies whose outputs it consumes, hands each to the emitter, applies
// the recorded requests in a fixed order (output choice, derived outputs by
// ascending uid, wires, merges by ascending merged uid), finalizes the
// binary, writes the layout table, and empties the workspace.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/binary/duplicate_eliminator.h"
#include "linker/emit/node_context.h"

#include <cstdint>

class AlignedBytes;
struct AssemblyRecord;
class LinkWorkspace;

// The working data of one build.
struct BuildPlan {
    // One entry per wire: input uid | output uid << 32. Consumers come in
    // push order, each consumer's wires in the order they were made.
    LinkerVector<std::uint64_t> connections;
    // The assemblies in emission order: a depth-first post-order from the
    // assemblies no wire reads (in push order), following each assembly's
    // wires in creation order.
    LinkerVector<AssemblyRecord*> order;
};

// What one build allocates that the next build of the same session uses
// again: the emitter's memory and the duplicate table.
struct BuildMemory {
    EmitterMemory emitter;
    DuplicateEliminator eliminator;
};

// Collects the wires and orders the assemblies. An assembly that consumes a
// wire gets caller tag 0: only assemblies that consume nothing keep the tag
// they were pushed with, and so their layout rows.
BuildPlan planBuild(LinkWorkspace& workspace);

// Emits every pushed assembly of the workspace (each after the assemblies it
// consumes from) and applies the requests into one engine binary and its
// layout table, then empties the workspace but for its fixed values,
// messages and statistics. False when the binary must not reach the engine.
// memory: kept from the session's previous build and handed back emptied
// with its memory kept; null for a build of its own memory.
bool buildWorkspace(LinkWorkspace& workspace, AlignedBytes& binary, LinkerString& layoutTable,
                    BuildMemory* memory = nullptr);
