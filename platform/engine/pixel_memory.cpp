/*
 * Hands out pixel blocks, plain below 2 MiB and aligned with a huge page hint from there on.
 */
#include "platform/engine/pixel_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace StandInEngine {

namespace {

constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

} // namespace

void* allocatePixelMemory(std::uint64_t size)
{
    // malloc(0) may answer null, which callers would take for exhausted memory, so an empty
    // request gets one byte.
    if (size < kHugePage) {
        return std::malloc(size == 0 ? 1 : size);
    }
    void* memory = nullptr;
    if (size > SIZE_MAX || posix_memalign(&memory, kHugePage, static_cast<std::size_t>(size)) != 0) {
        return nullptr;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    (void)madvise(memory, static_cast<std::size_t>(size & ~(kHugePage - 1)), MADV_HUGEPAGE);
#endif
    return memory;
}

} // namespace StandInEngine
