// The image writers of the bitmap manager, chosen by the file extension:
// PNG, JPEG, BMP and TIFF through Qt's image formats, TGA of our own, EXR
// through OpenEXR.
// Each encoder turns a storage into the bytes of a file; nothing throws.
#pragma once

#include <bitmap.h>

#include <vector>

namespace ImageWriter {

enum class Format { None, Png, Jpeg, Bmp, Tiff, Tga, Exr };

// The format of a file name's extension (ignoring case); None when no
// writer takes it.
Format formatOfName(const MCHAR* name);
// Encodes the storage and writes the file; BMMRES_SUCCESS or the failure.
BMMRES writeFile(const BitmapStorage& storage, const MCHAR* name);

// The encoders; an empty result means the image could not be encoded.
std::vector<BYTE> encodeWithQt(const BitmapStorage& storage, Format format);
// Uncompressed TGA: 8-bit grey (image type 3) for the grey storage types,
// else 24-bit colour (image type 2); rows from the top.
std::vector<BYTE> encodeTga(const BitmapStorage& storage);
// Single-part scanline EXR through OpenEXR, ZIP compressed: "Y" for the grey
// storage types, else "R", "G", "B" and, for the storages that keep alpha,
// "A"; half channels for storages of at most
// 8 bits a channel, float channels for the others.
std::vector<BYTE> encodeExr(const BitmapStorage& storage);

// True for the storage types that hold one grey value a pixel.
bool isGrey(int storageType);
// True for the storage types that keep an alpha a pixel.
bool keepsAlpha(int storageType);

} // namespace ImageWriter
