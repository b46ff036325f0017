#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Blocks of a few megabytes (extracted assemblies, decoded resources, image
// blocks of large links) are written once right after they are allocated,
// so faulting them in 4 KiB at a time costs more than the writing itself.
// Such blocks start on a 2 MiB boundary and their whole 2 MiB pages are
// offered to the kernel as huge pages; the tail shorter than one stays in
// small pages, so no block grows its resident size.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* allocateLarge(std::size_t size)
{
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, size) != 0) {
        return nullptr;
    }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where the kernel keeps small pages the block is as good.
    (void)madvise(memory, size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return memory;
}

} // namespace

// The run time's aligned heap. The alignment must be a power of two, as on
// Windows; anything else fails with null.
void* _aligned_malloc(std::size_t size, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    if (size >= kHugePage && alignment <= kHugePage) {
        return allocateLarge(size);
    }
    // The C heap already aligns every block for any fundamental type, and
    // its plain allocation is much quicker than an aligned one.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size == 0 ? 1 : size);
    }
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return memory;
}

void _aligned_free(void* memory) { std::free(memory); }
