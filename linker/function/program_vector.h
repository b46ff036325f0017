// The vector type of the program record and its tables: the linker's own
// 16-byte aligned containers, as everywhere else in the linker.
#pragma once

#include "linker/base/linker_allocator.h"

template <class T>
using ProgramVector = LinkerVector<T>;
