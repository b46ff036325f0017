// Global memory blocks: each handle names a live block kept in a table, so a
// handle that was freed or never made is refused without touching memory.
#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The table owns each block, and the address of this struct, not of its bytes, serves as the
// handle. Callers must go through GlobalLock to reach the data.
struct GlobalBlock {
    std::unique_ptr<unsigned char[]> bytes;
    // The size asked for, so 0 for an empty block even though one byte is allocated.
    SIZE_T size = 0;
    int locks = 0;
};

// Guards the table and the lock counts. As function-local statics, the mutex and the table are
// built on first use, whatever the order of static initialisation.
std::mutex& blockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<HGLOBAL, std::unique_ptr<GlobalBlock>>& blocks()
{
    static std::map<HGLOBAL, std::unique_ptr<GlobalBlock>> table;
    return table;
}

// Call with blockMutex held; the returned pointer is protected only while that lock lasts.
GlobalBlock* findBlock(HGLOBAL memory)
{
    auto found = blocks().find(memory);
    if (found == blocks().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    auto block = std::make_unique<GlobalBlock>();
    // One byte at least, so every block has an address of its own.
    block->bytes.reset(new (std::nothrow) unsigned char[bytes > 0 ? bytes : 1]);
    if (!block->bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) {
        std::memset(block->bytes.get(), 0, bytes);
    }
    block->size = bytes;
    // The address must be taken before the move below, which leaves block null.
    HGLOBAL handle = block.get();
    std::lock_guard<std::mutex> lock(blockMutex());
    blocks().emplace(handle, std::move(block));
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    std::lock_guard<std::mutex> lock(blockMutex());
    GlobalBlock* block = findBlock(memory);
    if (block == nullptr) {
        return nullptr;
    }
    ++block->locks;
    return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    std::lock_guard<std::mutex> lock(blockMutex());
    GlobalBlock* block = findBlock(memory);
    if (block == nullptr || block->locks == 0) {
        return FALSE;
    }
    --block->locks;
    // Tells whether the block is still locked: after two GlobalLock calls, the first unlock
    // returns TRUE and the second FALSE.
    return block->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    std::lock_guard<std::mutex> lock(blockMutex());
    GlobalBlock* block = findBlock(memory);
    return block != nullptr ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    std::lock_guard<std::mutex> lock(blockMutex());
    if (findBlock(memory) == nullptr) {
        return memory;
    }
    // Erasing destroys the block and its bytes, so pointers obtained from GlobalLock end here.
    blocks().erase(memory);
    return nullptr;
}
