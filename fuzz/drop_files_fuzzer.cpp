// A shell file drop from another program: DragQueryFileW reads the names of
// whatever block it is handed, within the block's bytes.
#include <windows.h>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) {
        return 0;
    }
    if (size > 0) {
        std::memcpy(GlobalLock(block), data, size);
        GlobalUnlock(block);
    }
    auto drop = static_cast<HDROP>(block);
    UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    char16_t name[259];
    char16_t tiny[2];
    for (UINT i = 0; i < count && i < 64; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        UINT copied = DragQueryFileW(drop, i, name, 259);
        if (copied > 258 || copied > length || DragQueryFileW(drop, i, tiny, 2) > 1) {
            __builtin_trap();
        }
    }
    GlobalFree(block);
    return 0;
}
