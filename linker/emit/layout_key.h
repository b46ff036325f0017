// The key of one layout-table row: a graph added to a build with a non-zero
// caller tag. The binary emitter appends one key per such graph, and a
// graph's row number is the position of its key in that list.
#pragma once

#include <cstddef>
#include <cstdint>

struct LayoutKey {
    std::uint32_t assemblyUid = 0; // the u32 of the assembly header
    std::uint32_t callerTag = 0; // never 0 for a recorded graph
    std::uint32_t nodeCount = 0; // nodes of the assembly
    std::uint32_t inputCount = 0; // input table entries, unknown types included
};

// The key is written to the table as these four words, in this order.
static_assert(sizeof(LayoutKey) == 16);
static_assert(offsetof(LayoutKey, assemblyUid) == 0);
static_assert(offsetof(LayoutKey, callerTag) == 4);
static_assert(offsetof(LayoutKey, nodeCount) == 8);
static_assert(offsetof(LayoutKey, inputCount) == 12);
