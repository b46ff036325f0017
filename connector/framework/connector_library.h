// The outside connector library as the framework calls it: seven exported
// functions resolved by name, once, from the module the plug-in loaded.
// Without a module, or for a name the module lacks, the call answers
// failure (a non-zero result, an empty version text), so the plug-in still
// loads and starts without the library.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Quintaria::Connector::Framework {

// The library's signatures (results: 0 means success).
using LibraryMessageCallback = void (*)(std::uint32_t context, const void* messageType, const char* text);
using LibraryInitFn = int (*)(const char* idName);
using LibraryAddTrampolineFn = int (*)(LibraryMessageCallback callback);
using LibraryOpenDefaultTcpFn = int (*)(std::uint32_t* context);
using LibraryBroadcastTcpFn = int (*)();
using LibraryWriteMessageFn = int (*)(std::uint32_t context, const void* messageType, const char* text);
using LibraryVersionFn = const char* (*)();
using LibraryShutdownFn = int (*)();

// Resolves the seven functions from `module` (null unbinds them all). Called
// on the main thread before `init` starts the library's thread.
void bindLibrary(HMODULE module);

namespace Library {
int init(const char* idName);
int addTrampoline(LibraryMessageCallback callback);
int openDefaultTcp(std::uint32_t* context);
int broadcastTcp();
int writeMessage(std::uint32_t context, const void* messageType, const char* text);
// The library's version text; "" without the function.
const char* version();
int shutdown();
} // namespace Library

} // namespace Quintaria::Connector::Framework
