// The hash every node payload gives duplicate elimination: the FNV-1a hash of
// its source address and of one field that tells payloads over the same
// bytes apart, combined from seed 0.
#pragma once

#include "linker/base/hashing.h"

#include <cstdint>

template <class Field>
std::uint64_t payloadHash(const void* sourceAddress, Field field)
{
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(sourceAddress));
    return hashCombine(hashCombine(0, fnv1a64(address)), fnv1a64(field));
}
