#include "plugin/core/render_service.h"

namespace Zel::Max {

namespace {
HMODULE theEngineModule = nullptr;
} // namespace

void SetEngineModule(HMODULE module) { theEngineModule = module; }

HMODULE GetEngineModule() { return theEngineModule; }

} // namespace Zel::Max
