// Whole files read into memory: binary into a 64-byte aligned block
// (packages, presets) and text into a host string (script templates).
#pragma once

#include "linker/base/aligned_bytes.h"

#include <strclass.h>

namespace Zel::Max {

// The file's bytes, followed by one zero byte when addTerminator is set. A
// file that cannot be opened, whose size cannot be told, for which no block
// can be had or that reads short gives an empty block.
AlignedBytes ReadFileToAlignedBytes(const MSTR& path, bool addTerminator);

// The file as text: CR LF line ends become LF, the text ends at the first
// zero byte, and its bytes are widened as the host widens narrow text. A
// file that cannot be opened or whose size cannot be told gives empty text.
MSTR ReadTextFile(const MSTR& path);

} // namespace Zel::Max
