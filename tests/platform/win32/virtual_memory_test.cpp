#include <windows.h>
#include <memoryapi.h>
#include <processthreadsapi.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Pages of the range that are in memory.
std::size_t residentPages(void* start, std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((size + page - 1) / page);
    EXPECT_EQ(mincore(start, size, flags.data()), 0);
    std::size_t resident = 0;
    for (unsigned char flag : flags) {
        resident += flag & 1;
    }
    return resident;
}

TEST(Win32VirtualMemory, PrefetchBringsPagesInAndKeepsTheirBytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 64;
    void* memory = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(memory);
    std::memset(bytes, 0x5A, page); // the first page is written before the prefetch
    ASSERT_EQ(residentPages(memory, pages * page), 1u);

    // The range need not start or end on a page boundary: only its whole pages count.
    WIN32_MEMORY_RANGE_ENTRY range {bytes + page / 2, pages * page - page / 2};
    EXPECT_TRUE(PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0));
    EXPECT_EQ(residentPages(memory, pages * page), pages);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[page - 1], 0x5A);
    EXPECT_EQ(bytes[page], 0);

    // Another process's handle and unknown flags are refused.
    SetLastError(0);
    EXPECT_FALSE(PrefetchVirtualMemory(reinterpret_cast<HANDLE>(4), 1, &range, 0));
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_FALSE(PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 1));
    EXPECT_FALSE(PrefetchVirtualMemory(GetCurrentProcess(), 1, nullptr, 0));
    munmap(memory, pages * page);
}

} // namespace
