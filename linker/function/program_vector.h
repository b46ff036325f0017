// The vector type of the program record and its tables.
#pragma once

#include <vector>

template <class T>
using ProgramVector = std::vector<T>;
