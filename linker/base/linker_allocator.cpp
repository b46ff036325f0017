/*
 * Passes the linker's allocations on to the aligned heap and, while the probe is armed, counts
 * them and fails a chosen one.
 */
#include "linker/base/linker_allocator.h"

#include <atomic>

namespace {

// The probe costs one relaxed load per allocation while it is not armed.
std::atomic<bool> probeArmed{false};
std::atomic<std::uint64_t> probeCount{0};
std::atomic<std::uint64_t> probeFailAt{0};

} // namespace

void* linkerAllocate(std::size_t size, std::size_t alignment)
{
    if (probeArmed.load(std::memory_order_relaxed)) {
        // fetch_add gives the old count, so the first allocation is number 1 and a failAt of 0
        // matches none.
        const std::uint64_t n = probeCount.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == probeFailAt.load(std::memory_order_relaxed)) {
            return nullptr;
        }
    }
    return _aligned_malloc(size, alignment);
}

void LinkerAllocationProbe::arm(std::uint64_t failAt)
{
    probeCount.store(0, std::memory_order_relaxed);
    probeFailAt.store(failAt, std::memory_order_relaxed);
    // Armed last, so this thread's next allocation meets the fresh count and limit.
    probeArmed.store(true, std::memory_order_relaxed);
}

std::uint64_t LinkerAllocationProbe::disarm()
{
    probeArmed.store(false, std::memory_order_relaxed);
    return probeCount.load(std::memory_order_relaxed);
}
