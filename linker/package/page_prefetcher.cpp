#include "linker/package/page_prefetcher.h"

#include <windows.h>
#include <memoryapi.h>
#include <processthreadsapi.h>

void PagePrefetcher::prefetch(void* start, std::size_t n)
{
    // Without a thread the pages fault in as they are written.
    (void)job_.start([start, n] {
        WIN32_MEMORY_RANGE_ENTRY range {start, n};
        // Only advice: pages it leaves out fault in when they are written.
        (void)PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
    });
}
