// The copy of an engine image into a host bitmap, as the output texture map
// takes each render result (or cache record) into its bitmap.
//
// Storage types by engine pixel format (bit 0x20 ignored, any format above
// 0x7F none):
//   0x00 -> 6 (8-bit colour)   0x0C -> 3 (8-bit grey)   0x10 -> 7 (16-bit colour)
//   0x1C, 0x5C -> 4 (16-bit grey)   0x40 -> 17 (float colour)
//   0x4C -> 18 (float grey)   0x50 -> 5 (never copied)   others -> 0 (none)
//
// The source is read by the layout of the bitmap's storage type: four bytes,
// four 16-bit values or four floats a pixel for the colour types (red, green,
// blue and alpha picked by the channel order byte for bytes and floats; the
// four values in that order for 16-bit colour), one value a pixel for the
// grey types, of one or two bytes by the output's format for 3 and 4, a float
// for 18 and 20. The colour types keep the source's alpha in the bitmap; the
// grey types have none.
#pragma once

#include "framework/model/engine_texture_description.h"

#include <bitmap.h>

#include <cstdint>

namespace Zel::Max::Nodes {

// The storage type an engine pixel format is shown in; 0 for none.
int EngineFormatToBitmapType(std::uint32_t pixelFormat);

// Bytes a source pixel must hold for a copy into that storage type (the
// grey types 3 and 4 read two bytes when twoByteGrey); 0 when the type is
// never copied.
int SourceBytesPerPixel(int storageType, bool twoByteGrey);

// Copies the texture's pixels into the bitmap, through the storage's pixel
// memory when the host offers it, else row by row through PutPixels. Copies
// nothing (false) when the bitmap has no storage, the sizes differ, the
// storage type is never copied, or the texture's own pixels (by its format,
// as engine images are sized) are not the size the copy reads.
bool CopyTextureToBitmap(Bitmap& bitmap, const Korvane::EngineTextureDescription& texture, bool twoByteGrey);

} // namespace Zel::Max::Nodes
