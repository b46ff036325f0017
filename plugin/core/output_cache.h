// The output cache: every image an output texture map takes from the engine
// is also written to a file, one per output, in a folder per graph texture
// map, so that a clone shows its source's images without rendering. The
// same object bakes a node's outputs to image files (output_bake.cpp).
//
// Location: the host's images folder, "\QuintariaCache\", the graph texture
// map's cache GUID without braces, "\", the output uid in decimal,
// ".quintariacache". File (little-endian, packed):
//   u32 version (1), u16 width, u16 height, u8 engine pixel format,
//   u8 channel order, u32 byte count N, N pixel bytes.
// N = width x height x bytes per channel (4 with format bit 0x40, else 2 with
// bit 0x10, else 1) x channels (1 with bit 0x04 or 0x08, else 4). Only the
// six formats 0x00, 0x0C, 0x10, 0x1C, 0x40 and 0x4C are written and read.
#pragma once

#include "framework/model/engine_texture_description.h"

#include <strclass.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvane {
class OutputInstance;
}

namespace Zel::Max {

namespace Nodes {
class GraphNode;
class OutputNode;
} // namespace Nodes

// One cache file read back: the pixels and the record that describes them
// (its pixel pointer points into `pixels`).
struct OutputCacheRecord {
    std::vector<std::uint8_t> pixels;
    Korvane::EngineTextureDescription texture {};
};

constexpr std::size_t kOutputCacheHeaderSize = 14;
constexpr std::uint32_t kOutputCacheVersion = 1;

// N by the size rule, in 64 bits.
std::uint64_t ComputeImageByteSize(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat);
// One of the six formats the cache holds.
bool IsCachedPixelFormat(std::uint32_t pixelFormat);

// The file's bytes for a texture; empty when its format is not cached or
// its size does not fit the count field.
std::vector<std::uint8_t> EncodeOutputCacheFile(const Korvane::EngineTextureDescription& texture);
// Reads a file's bytes. False unless the header is complete, the version is
// 1, the format is cached, width and height are not 0, the count equals the
// size rule and that many pixel bytes follow.
bool DecodeOutputCacheFile(const std::uint8_t* data, std::size_t size, OutputCacheRecord& record);

class OutputCache {
public:
    // The map's cache file; creates the images root and the node folder.
    MSTR GetOutputCachePath(const Nodes::OutputNode& map) const;
    // Whether the cache file of the map that shows the output is a file.
    // An empty path given is set to the file's path.
    bool OutputCacheExists(const Korvane::OutputInstance* output, MSTR* path = nullptr) const;
    // Writes the texture to the map's file (after committing the cache GUID).
    void WriteOutputCache(Nodes::OutputNode& map, const Korvane::EngineTextureDescription& texture) const;
    // Fills the map from its file; false when there is no usable file.
    bool ReadOutputCache(Nodes::OutputNode& map) const;

    // Baking: one image file per output texture map of the node, named
    // folder\<node name>_<output label><extension> ("/" and "\" in both
    // names become "-"), written by the host's image writer of that
    // extension. The folder must be an existing folder and the extension one
    // of ".BMP", ".PNG", ".JPG", ".EXR", ".TGA", ".TIFF" (case-sensitive);
    // otherwise MAXException (code 0) before anything is written. A map
    // whose bitmap cannot be opened for output is skipped.
    void BakeAllQuintariaOutputs(Nodes::GraphNode& node, const MSTR& folder, const MSTR& extension) const;
    // The file path of one map's image; creates the folder first.
    MSTR GetBakeFilePath(const MSTR& folder, const Nodes::OutputNode& map, const MSTR& extension) const;
    // Writes the map's bitmap under that path; nothing without a bitmap.
    void WriteOutputBitmap(Nodes::OutputNode& map, const MSTR& folder, const MSTR& extension) const;
};

// Every "/" and "\" of the text replaced by "-".
MSTR ReplacePathSeparators(const MSTR& text);

// The process-wide output cache.
OutputCache* GetOutputCache();

} // namespace Zel::Max
