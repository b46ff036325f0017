// Stand-in: virtual memory, bringing ranges of this process's memory in
// ahead of use (only a hint: the memory is as usable when it fails).
#pragma once

#include <windows.h>

struct WIN32_MEMORY_RANGE_ENTRY {
    LPVOID VirtualAddress;
    SIZE_T NumberOfBytes;
};
using PWIN32_MEMORY_RANGE_ENTRY = WIN32_MEMORY_RANGE_ENTRY*;

BOOL PrefetchVirtualMemory(HANDLE process, ULONG_PTR numberOfEntries, PWIN32_MEMORY_RANGE_ENTRY virtualAddresses,
                           ULONG flags);
