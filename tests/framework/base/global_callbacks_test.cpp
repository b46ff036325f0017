/*
 * Checks the replaceable hooks through which framework containers and objects get their memory.
 * The defaults are tested first, then hooks that count calls and hooks that refuse every request
 * are installed in their place. The installed hooks are one setting for the whole process, so a
 * test that changes them must put the defaults back before its own hooks object goes out of scope.
 */
#include "framework/base/aligned_allocator.h"
#include "framework/base/global_callbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Korvane::GlobalCallbacks;
using Korvane::Details::allocateAligned;
using Korvane::Details::releaseAligned;

TEST(AllocationHooks, AlignmentTable)
{
    struct Row {
        std::uint64_t asked;
        std::uint64_t guaranteed;
    };
    // Requests below 16, zero included, still give 16-byte alignment; 32 and 64 are honoured as
    // asked. The sizes 1, 3 and 100 show that the size need not be a multiple of the alignment.
    for (Row row : {Row {0, 16}, Row {1, 16}, Row {8, 16}, Row {16, 16}, Row {32, 32}, Row {64, 64}}) {
        for (std::uint64_t size : {1u, 3u, 100u}) {
            void* memory = allocateAligned(size, row.asked);
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % row.guaranteed, 0u) << "asked " << row.asked;
            releaseAligned(memory);
        }
    }
    releaseAligned(nullptr); // allowed, does nothing
}

TEST(AllocationHooks, DefaultsAreInertAndConstantInitialised)
{
    GlobalCallbacks* hooks = GlobalCallbacks::installed();
    EXPECT_EQ(hooks, &Korvane::Details::defaultGlobalCallbacks);
    EXPECT_EQ(hooks->enabledFeatures(), 0u);
    // A null argument is accepted and gives an empty string.
    EXPECT_EQ(hooks->imageFilePath(nullptr), std::string());
}

// Counts what goes through the hooks, to show framework containers use them.
class CountingHooks : public GlobalCallbacks {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override
    {
        ++allocations;
        lastAlignment = alignment;
        // Passing the call on to the base gives real memory, so the containers work normally while
        // they are counted.
        return GlobalCallbacks::allocate(size, alignment);
    }
    void release(void* memory) override
    {
        // Releasing null is allowed and frees nothing; counting it would upset the comparison with
        // the allocations.
        if (memory != nullptr) {
            ++releases;
        }
        GlobalCallbacks::release(memory);
    }
    std::uint32_t enabledFeatures() override { return 1; }
    int allocations = 0;
    int releases = 0;
    std::uint64_t lastAlignment = 0;
};

TEST(AllocationHooks, InstalledHooksServeFrameworkContainersAndObjects)
{
    CountingHooks counting;
    GlobalCallbacks::install(&counting);
    {
        // A hundred characters, well beyond what a string usually stores inside itself, so the
        // text has to allocate. The scope around these objects ends before the defaults return, so
        // their releases are counted as well.
        Korvane::Text text(100, 'x');
        Korvane::Vector<int> numbers {1, 2, 3};
        auto shared = Korvane::Details::makeShared<int>(5);
        EXPECT_EQ(*shared, 5);
        Korvane::UniquePtr<double> single(Korvane::Details::newObject<double>(2.5));
        ASSERT_NE(single, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(single.get()) % 16, 0u);
    }
    EXPECT_EQ(GlobalCallbacks::installed()->enabledFeatures(), 1u);
    GlobalCallbacks::install(&Korvane::Details::defaultGlobalCallbacks);
    // One allocation each for the text, the vector, the shared int and the single double. The
    // shared int adds just one, so its value and its count share a block.
    EXPECT_EQ(counting.allocations, 4);
    EXPECT_EQ(counting.releases, 4);
    EXPECT_GE(counting.lastAlignment, 16u);
}

class ExhaustedHooks : public GlobalCallbacks {
public:
    void* allocate(std::uint64_t, std::uint64_t) override { return nullptr; }
};

TEST(AllocationHooks, ExhaustionGivesNullObjects)
{
    ExhaustedHooks exhausted;
    GlobalCallbacks::install(&exhausted);
    double* missing = Korvane::Details::newObject<double>(1.0);
    // The defaults return before the check, so nothing that follows runs on hooks that can't
    // allocate.
    GlobalCallbacks::install(&Korvane::Details::defaultGlobalCallbacks);
    EXPECT_EQ(missing, nullptr);
}

} // namespace
