/*
 * Looks up the engine's exported functions by name and keeps their addresses together with the
 * version record the engine reports. A name's position in the list is the index through which
 * callers reach the function, and a load works on local copies that replace the members only after
 * the last check has passed.
 */
#include "framework/render/engine_api_table.h"

#include <cstring>

namespace Korvane::Details {

// The array bound comes from the enum, so a dropped name still compiles and leaves a null pointer
// at the end, while two swapped names would be called through each other's signature.
const char* const engineEntryNames[kEngineEntryCount] = {
    "quintariaGetCurrentVersionImpl",
    "quintariaContextInitImpl",
    "quintariaContextRelease",
    "quintariaContextSetCallback",
    "quintariaContextMemoryFree",
    "quintariaContextTextureRelease",
    "quintariaContextRestoreStates",
    "quintariaHandleInit",
    "quintariaHandleRelease",
    "quintariaHandlePushOutputs",
    "quintariaHandleFlush",
    "quintariaHandleStart",
    "quintariaHandleGetState",
    "quintariaHandleSwitchHard",
    "quintariaHandleStop",
    "quintariaHandleGetOutputs",
    "quintariaHandlePushSetInput",
    "quintariaHandleGetDesc",
    "quintariaHandleGetOutputDesc",
    "quintariaHandleGetInputDesc",
    "quintariaHandleSyncSetLabel",
    "quintariaHandleSyncGetLabel",
    "quintariaHandleGetParentContext",
    "quintariaHandleTransferCache",
    "quintariaHandleSetUserData",
    "quintariaHandleGetUserData",
    "quintariaHandleSetMaxNodeSize",
};

void EngineApiTable::clear()
{
    std::memset(entries_, 0, sizeof entries_);
    std::memset(&version_, 0, sizeof version_);
}

bool EngineApiTable::load(HMODULE module)
{
    if (module == nullptr) {
        std::memset(entries_, 0, sizeof entries_);
        return false;
    }
    FARPROC resolved[kEngineEntryCount];
    for (std::uint32_t i = 0; i < kEngineEntryCount; ++i) {
        resolved[i] = GetProcAddress(module, engineEntryNames[i]);
        if (resolved[i] == nullptr) {
            return false;
        }
    }
    EngineVersionRecord version;
    // Zeroed first, so an engine that writes nothing reports level 0 and is refused below.
    std::memset(&version, 0, sizeof version);
    // Called through the local array, since entries_ is not filled yet.
    reinterpret_cast<GetCurrentVersionFn>(resolved[kGetCurrentVersion])(&version, kEngineApiVersion);
    if (version.apiLevel < kEngineMinApiLevel) {
        return false;
    }
    std::memcpy(entries_, resolved, sizeof entries_);
    version_ = version;
    return true;
}

} // namespace Korvane::Details
