/*
 * Forwards the launch request to the lookup code and answers the version query and library load
 * itself.
 */
#include "launchbridge/launchbridge.h"

#include "launchbridge/launcher_lookup.h"

LAUNCHBRIDGE_API int launchbridge_invoke() { return LaunchBridge::StartLauncher(); }

LAUNCHBRIDGE_API const char* launchbridge_get_version()
{
    static const char version[] = "1.0.2";
    return version;
}

LAUNCHBRIDGE_API BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The entry point ignores thread events, so their notifications are switched off.
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
