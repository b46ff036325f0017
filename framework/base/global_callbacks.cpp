/*
 * Supplies the default hooks and the pointer through which framework allocations and releases
 * pass. The default object and the pointer are ready before dynamic initialisation, so static
 * objects can allocate at once.
 */
#include "framework/base/global_callbacks.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace Korvane {

GlobalCallbacks::~GlobalCallbacks() = default;

std::uint32_t GlobalCallbacks::enabledFeatures() { return 0; }
void GlobalCallbacks::onEngineItemFlag1(std::uint64_t, std::uint64_t, std::uint64_t) {}
void GlobalCallbacks::onEngineItemFlag2(std::uint64_t, std::uint64_t, std::uint64_t) {}
void GlobalCallbacks::onEngineItemFlag4(std::uint64_t) {}

void* GlobalCallbacks::allocate(std::uint64_t size, std::uint64_t alignment)
{
    // Where size_t has 32 bits, a larger request fails here instead of being cut to a small block.
    if (size > std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    // Memory from _aligned_malloc must go back through _aligned_free, so a host that replaces
    // allocate must replace release to match.
    return _aligned_malloc(static_cast<std::size_t>(size), static_cast<std::size_t>(std::max<std::uint64_t>(alignment, 16)));
}

void GlobalCallbacks::release(void* memory) { _aligned_free(memory); }

void GlobalCallbacks::assignImageFromFile(InputInstanceImage&, const std::string&) {}

std::string GlobalCallbacks::imageFilePath(const InputImage*) { return {}; }

void GlobalCallbacks::install(GlobalCallbacks* callbacks)
{
    // Null brings the default hooks back.
    Details::installedGlobalCallbacks = callbacks ? callbacks : &Details::defaultGlobalCallbacks;
}

GlobalCallbacks* GlobalCallbacks::installed() { return Details::installedGlobalCallbacks; }

namespace Details {

namespace {

// Holds the default hooks without ever running their destructor.
union NeverDestroyed {
    constexpr NeverDestroyed() : hooks() {}
    // A union does not destroy its members by itself, so this empty body leaves the hooks usable
    // during shutdown.
    ~NeverDestroyed() {}
    GlobalCallbacks hooks;
};
constinit NeverDestroyed defaultHooks;

} // namespace

constinit GlobalCallbacks& defaultGlobalCallbacks = defaultHooks.hooks;
constinit GlobalCallbacks* installedGlobalCallbacks = &defaultHooks.hooks;

void* allocateAligned(std::uint64_t size, std::uint64_t alignment)
{
    return installedGlobalCallbacks->allocate(size, alignment);
}

// Uses the hooks installed now, not those that allocated the block, which is why installing must
// come before the first allocation.
void releaseAligned(void* memory) { installedGlobalCallbacks->release(memory); }

} // namespace Details
} // namespace Korvane
