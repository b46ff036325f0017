#include <windows.h>
#include <memoryapi.h>
#include <processthreadsapi.h>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The pseudo handle that stands for the calling process.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Populates writable pages without writing to them (Linux 5.14 on); older
// kernels refuse the advice, and the pages then fault in on first use.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

} // namespace

HANDLE GetCurrentProcess() { return kCurrentProcess; }

// Only the calling process's own memory, which is written right after: its
// pages are made present and writable, so the writer does not fault on them.
BOOL PrefetchVirtualMemory(HANDLE process, ULONG_PTR numberOfEntries, PWIN32_MEMORY_RANGE_ENTRY virtualAddresses,
                           ULONG flags)
{
    if (process != kCurrentProcess || (numberOfEntries != 0 && virtualAddresses == nullptr) || flags != 0) {
        SetLastError(87); // ERROR_INVALID_PARAMETER
        return FALSE;
    }
    const std::uintptr_t pageMask = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1;
    BOOL ok = TRUE;
    for (ULONG_PTR i = 0; i < numberOfEntries; ++i) {
        // The advice takes whole pages from a page boundary.
        const auto start = reinterpret_cast<std::uintptr_t>(virtualAddresses[i].VirtualAddress);
        const std::uintptr_t first = (start + pageMask) & ~pageMask;
        const std::uintptr_t end = (start + virtualAddresses[i].NumberOfBytes) & ~pageMask;
        if (end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
            ok = FALSE;
        }
    }
    return ok;
}
