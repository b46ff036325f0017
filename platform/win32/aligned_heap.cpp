#include <windows.h>

#include <cstddef>
#include <cstdlib>

// The run time's aligned heap. The alignment must be a power of two, as on
// Windows; anything else fails with null.
void* _aligned_malloc(std::size_t size, std::size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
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
