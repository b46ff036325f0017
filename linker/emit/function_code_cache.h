// The emitter's cache of compiled functions: a function compiled for one
// node is reused by every later node of the build with an equal key (the
// same function bytes, seed, input list and, for functions that read renamed
// inputs, the same graph).
#pragma once

#include "linker/base/byte_span.h"
#include "linker/base/linker_allocator.h"
#include "linker/function/usage_recorder.h"

#include <cstdint>
#include <unordered_map>

class ImageBlock;

// A compiled function referenced by a node: value 0xFFFFFFFF means the
// block itself is referenced (bytecode and shader programs); any other value
// is the byte offset of the function inside the machine-code block.
struct FunctionCodeRef {
    static constexpr std::uint32_t kBlockItself = 0xFFFFFFFFu;

    ImageBlock* block = nullptr;
    std::uint32_t value = kBlockItself;
};

// One function part of a key: the encoded function-graph bytes (null for
// none), their length, a third word (the seed constant of a seed part, the
// constant bits of a constant function, else 0) and whether the bytes read
// an input uid that the assembly renamed.
struct FunctionPart {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    std::uint32_t word = 0;
    std::uint8_t renamed = 0;
};

struct FunctionCodeKey {
    FunctionPart primary;
    FunctionPart seed;
    std::uint8_t seedAbsolute = 0;
    std::uint32_t inputCount = 0;
    // The node's input list: inputCount u32 entries, of which only the
    // first inputListBytes bytes exist; the rest read as 0.
    const std::uint8_t* inputList = nullptr;
    std::uint64_t inputListBytes = 0;
    std::uint32_t graphCounter = 0;
};

// A function result: the compiled code and what it reads and writes.
struct FunctionCodeEntry {
    FunctionCodeRef code;
    UsageLists usage;
};

// The key's hash: fnv1a64 and hashCombine over the parts, the seed-absolute
// byte, the input count and list, and the graph counter when a part reads a
// renamed input.
std::uint64_t hashFunctionCodeKey(const FunctionCodeKey& key);
bool functionCodeKeysEqual(const FunctionCodeKey& a, const FunctionCodeKey& b);

struct FunctionCodeKeyHash {
    std::size_t operator()(const FunctionCodeKey& key) const { return static_cast<std::size_t>(hashFunctionCodeKey(key)); }
};
struct FunctionCodeKeyEqual {
    bool operator()(const FunctionCodeKey& a, const FunctionCodeKey& b) const { return functionCodeKeysEqual(a, b); }
};

using FunctionCodeCache =
    std::unordered_map<FunctionCodeKey, FunctionCodeEntry, FunctionCodeKeyHash, FunctionCodeKeyEqual,
                       LinkerAllocator<std::pair<const FunctionCodeKey, FunctionCodeEntry>>>;

// Buckets of a new cache; the maximum load factor is 1.0.
inline constexpr std::size_t kFunctionCodeCacheBuckets = 8;

struct FunctionDataExtent {
    std::uint32_t length = 0;
    bool renamed = false;
};

// Walks an encoded function graph from the span's position: the u16 node
// count, then per node a u16 header (bits 0-5 operation, 10-15 body words)
// and its body. While check is on, each graph-input read (operation 2) has
// its u32 uid looked at (at the next 4-aligned address): a uid that the
// renames hold as an original uid sets renamed and ends the checking. The
// length is the distance walked; nothing is read beyond the span.
FunctionDataExtent functionDataLength(ByteSpan span, const LinkerMap<std::uint32_t, std::uint32_t>* renames, bool check);
