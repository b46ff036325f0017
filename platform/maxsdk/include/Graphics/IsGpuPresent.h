// Whether the host found a graphics processor it can use. On this machine
// the answer is a switch the host driver or a test sets; false by default.
#pragma once

#include "../maxtypes.h"

namespace MaxSDK::Graphics {
MAXSDK_API bool IsGpuPresent();
}
