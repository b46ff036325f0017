// The launcher bridge's exports: a small library of its own that finds the
// launcher application's install folder in the registry and starts it. The
// plug-in imports launchbridge_invoke by name at load time.
#pragma once

#define LAUNCHBRIDGE_API extern "C" __attribute__((visibility("default")))

// 0 when the launcher process was created, 1 when no launcher was found or
// starting it failed.
LAUNCHBRIDGE_API int launchbridge_invoke();
// The library's version text, a static narrow string.
LAUNCHBRIDGE_API const char* launchbridge_get_version();
