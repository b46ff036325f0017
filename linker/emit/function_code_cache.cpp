#include "linker/emit/function_code_cache.h"

#include "linker/base/hashing.h"

#include <cstring>

namespace {

constexpr std::uint32_t kGraphInputOperation = 2;

std::uint64_t hashPart(const FunctionPart& part)
{
    std::uint64_t h = 0;
    h = hashCombine(h, fnv1a64(part.word));
    h = hashCombine(h, fnv1a64(part.length));
    return hashCombineBytes(h, part.bytes, part.bytes != nullptr ? part.length : 0);
}

// Byte i of the key's input list; bytes the list does not hold read as 0.
std::uint8_t inputListByte(const FunctionCodeKey& key, std::uint64_t i)
{
    return i < key.inputListBytes ? key.inputList[i] : std::uint8_t{0};
}

bool partsEqual(const FunctionPart& a, const FunctionPart& b)
{
    if (a.length != b.length || a.word != b.word || a.renamed != b.renamed) {
        return false;
    }
    if (a.length == 0 || a.bytes == b.bytes) {
        return true;
    }
    return a.bytes != nullptr && b.bytes != nullptr && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool inputListsEqual(const FunctionCodeKey& a, const FunctionCodeKey& b)
{
    const std::uint64_t bytes = 4ull * a.inputCount;
    if (a.inputList == b.inputList && a.inputListBytes == b.inputListBytes) {
        return true;
    }
    for (std::uint64_t i = 0; i < bytes; ++i) {
        if (inputListByte(a, i) != inputListByte(b, i)) {
            return false;
        }
    }
    return true;
}

// Whether a graph-input read at span's position names a renamed uid. The
// uid sits at the next 4-aligned address of the body.
bool readsRenamedInput(ByteSpan body, const LinkerMap<std::uint32_t, std::uint32_t>& renames)
{
    const auto address = reinterpret_cast<std::uintptr_t>(body.data);
    const std::uint64_t padding = (4 - (address & 3u)) & 3u;
    body.skip(padding);
    return renames.count(body.readU32()) != 0;
}

} // namespace

std::uint64_t hashFunctionCodeKey(const FunctionCodeKey& key)
{
    std::uint64_t s = 0;
    s = hashCombine(s, fnv1a64(hashPart(key.primary)));
    s = hashCombine(s, fnv1a64(hashPart(key.seed)));
    s = hashCombine(s, fnv1a64(key.seedAbsolute));
    s = hashCombine(s, fnv1a64(key.inputCount));
    const std::uint64_t bytes = 4ull * key.inputCount;
    for (std::uint64_t i = 0; i < bytes; ++i) {
        s = hashCombine(s, fnv1a64(inputListByte(key, i)));
    }
    if (key.primary.renamed != 0 || key.seed.renamed != 0) {
        s = hashCombine(s, fnv1a64(key.graphCounter));
    }
    return s;
}

bool functionCodeKeysEqual(const FunctionCodeKey& a, const FunctionCodeKey& b)
{
    const bool renamed = a.primary.renamed != 0 || a.seed.renamed != 0;
    if (renamed && a.graphCounter != b.graphCounter) {
        return false;
    }
    return partsEqual(a.primary, b.primary) && partsEqual(a.seed, b.seed) && a.seedAbsolute == b.seedAbsolute &&
           a.inputCount == b.inputCount && inputListsEqual(a, b);
}

FunctionDataExtent functionDataLength(ByteSpan span, const LinkerMap<std::uint32_t, std::uint32_t>* renames, bool check)
{
    FunctionDataExtent extent;
    const std::uint8_t* start = span.data;
    check = check && renames != nullptr;
    const std::uint32_t count = span.readU16();
    for (std::uint32_t i = 0; i < count && span.remaining >= 2; ++i) {
        const std::uint16_t header = span.readU16();
        if (check && (header & 0x3Fu) == kGraphInputOperation && readsRenamedInput(span, *renames)) {
            extent.renamed = true;
            check = false;
        }
        span.skip(2ull * (header >> 10));
    }
    extent.length = static_cast<std::uint32_t>(span.data != nullptr ? span.data - start : 0);
    return extent;
}
