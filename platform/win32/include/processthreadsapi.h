// Stand-in: the calling process.
#pragma once

#include <windows.h>

// The pseudo handle that stands for the calling process.
HANDLE GetCurrentProcess();
