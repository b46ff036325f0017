// The render service's side of start-up: the engine library handle that
// LibInitialize loaded and the renderer will call.
#pragma once

#include <windows.h>

namespace Zel::Max {

void SetEngineModule(HMODULE module);
// Null when no engine library was loaded.
HMODULE GetEngineModule();

} // namespace Zel::Max
