// A slot of an open-addressing table whose entries live in a list of their
// own: a 32-bit tag from the entry's hash and the entry's position in the
// list plus one (0 marks an empty slot). Eight bytes, so a probe reads few
// cache lines, and an entry is looked at only behind an equal tag.
#pragma once

#include <cstdint>

struct TaggedSlot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;

    // The tag of a 64-bit hash: its high half (the low bits pick the slot).
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
};
