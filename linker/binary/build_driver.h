// The build driver: turns a filled link workspace into one engine binary and
// its layout table (LinkWorkspace::build). It orders the assemblies so that
// every assembly reaches the binary emitter after the assemblies whose
// outputs it consumes, hands each to the emitter, applies the recorded
// requests in a fixed order (output choice, derived outputs by ascending
// uid, wires, merges by ascending merged uid), has the emitter lay out the
// binary and write the layout table, and empties the workspace.
#pragma once

#include "linker/linker_allocator.h"

#include <cstdint>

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

// Collects the wires and orders the assemblies. An assembly that consumes a
// wire gets caller tag 0: only assemblies that consume nothing keep the tag
// they were pushed with, and so their layout rows.
BuildPlan planBuild(LinkWorkspace& workspace);
