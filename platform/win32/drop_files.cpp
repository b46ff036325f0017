// Reading a shell file drop (DragQueryFileW) and releasing storage media.
// The drop comes from another program, so every offset and name is checked
// against the size of its block before it is read.
#include "kernel_object.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The names of the drop, or nothing when its header does not fit.
std::vector<std::u16string> dropNames(HDROP drop)
{
    std::vector<std::u16string> names;
    auto memory = reinterpret_cast<HGLOBAL>(drop);
    SIZE_T size = GlobalSize(memory);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    if (bytes == nullptr) {
        return names;
    }
    DROPFILES header {};
    if (size >= sizeof header) {
        std::memcpy(&header, bytes, sizeof header);
    }
    if (size >= sizeof header && header.pFiles >= sizeof header && header.pFiles <= size) {
        const SIZE_T unit = header.fWide ? 2 : 1;
        SIZE_T at = header.pFiles;
        while (at + unit <= size) {
            std::u16string name;
            bool terminated = false;
            for (; at + unit <= size; at += unit) {
                char16_t c = 0;
                if (unit == 2) {
                    std::memcpy(&c, bytes + at, 2);
                } else {
                    c = bytes[at];
                }
                if (c == 0) {
                    terminated = true;
                    at += unit;
                    break;
                }
                name += c;
            }
            if (!terminated || name.empty()) {
                break; // the empty name ends the list; an unterminated one is not a name
            }
            if (unit == 1) {
                // Narrow names are in the process code page (UTF-8 here).
                std::string narrow(name.begin(), name.end());
                name = win32::wideFromUtf8(narrow);
            }
            names.push_back(std::move(name));
        }
    }
    GlobalUnlock(memory);
    return names;
}

} // namespace

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT bufferMax)
{
    std::vector<std::u16string> names = dropNames(drop);
    if (index == 0xFFFFFFFFu) {
        return static_cast<UINT>(names.size());
    }
    if (index >= names.size()) {
        return 0;
    }
    const std::u16string& name = names[index];
    if (buffer == nullptr) {
        return static_cast<UINT>(name.size());
    }
    if (bufferMax == 0) {
        return 0;
    }
    UINT copied = static_cast<UINT>(name.size()) < bufferMax - 1 ? static_cast<UINT>(name.size()) : bufferMax - 1;
    std::memcpy(buffer, name.data(), copied * sizeof(WCHAR));
    buffer[copied] = 0;
    return copied;
}

void ReleaseStgMedium(LPSTGMEDIUM medium)
{
    if (medium == nullptr) {
        return;
    }
    if (medium->pUnkForRelease != nullptr) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr) {
        GlobalFree(medium->hGlobal);
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
