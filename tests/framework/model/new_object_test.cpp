/*
 * Checks that newObject answers a constructor's std::bad_alloc with a null pointer and gives the
 * block back, by counting allocations and releases through temporary hooks.
 */
#include "framework/base/aligned_allocator.h"

#include <gtest/gtest.h>

#include <new>

namespace Korvane::Details {
namespace {

// An object whose own members cannot get their memory.
struct StarvedObject {
    StarvedObject() { throw std::bad_alloc(); }
};

// Null releases are passed on but not counted, so the two counts can be compared.
struct CountingHooks : GlobalCallbacks {
    int allocations = 0;
    int releases = 0;
    void* allocate(std::uint64_t size, std::uint64_t alignment) override
    {
        ++allocations;
        return GlobalCallbacks::allocate(size, alignment);
    }
    void release(void* memory) override
    {
        if (memory != nullptr) {
            ++releases;
        }
        GlobalCallbacks::release(memory);
    }
};

TEST(NewObject, AnObjectThatCannotBeBuiltIsMissingAndItsMemoryReturned)
{
    CountingHooks hooks;
    GlobalCallbacks::install(&hooks);
    StarvedObject* object = newObject<StarvedObject>();
    // The hooks live in this stack frame, so they must be uninstalled before it ends.
    GlobalCallbacks::install(nullptr);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(hooks.allocations, 1);
    EXPECT_EQ(hooks.releases, 1);
}

} // namespace
} // namespace Korvane::Details
