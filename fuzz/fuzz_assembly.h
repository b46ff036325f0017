// What the link fuzz targets share: little-endian byte builders, the
// assembly image around a data chunk and its tables, and the check that a
// binary the linker handed out reads back through the stand-in engine.
#pragma once

#include "platform/engine/engine_binary_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace FuzzAssembly {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void putU32(Bytes& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A format-version-9 assembly image: the 28-byte header, one block holding
// the data chunk, then the tables.
inline Bytes assemblyImage(std::uint32_t assemblyUid, const Bytes& chunk, const Bytes& tables)
{
    const auto blockSize = static_cast<std::uint32_t>(24 + chunk.size() + tables.size());
    Bytes image = {'Q', 'N', 'A', 'M'};
    putU16(image, 0);
    putU16(image, 9);
    putU32(image, 0);
    putU32(image, assemblyUid);
    putU32(image, 28 + blockSize);
    putU32(image, 28);
    putU32(image, 0);
    putU32(image, blockSize);
    putU32(image, 0x10002);
    putU32(image, 0);
    putU32(image, 1);
    putU32(image, static_cast<std::uint32_t>(chunk.size()));
    putU32(image, 2);
    image.insert(image.end(), chunk.begin(), chunk.end());
    image.insert(image.end(), tables.begin(), tables.end());
    return image;
}

// Aborts, saying why, unless the binary reads back through the stand-in
// engine's reader (or fails only with the error `tolerated`).
inline void requireReadableBinary(const void* binary, std::uint64_t size,
                                  StandInEngine::ReadError tolerated = StandInEngine::ReadError::None)
{
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    StandInEngine::EngineBinaryView view;
    const StandInEngine::ReadStatus status = StandInEngine::EngineBinaryReader::read(std::span(bytes, size), view);
    if (!status.ok() && status.error != tolerated) {
        std::fprintf(stderr, "binary refused: %s at %llu\n", StandInEngine::readErrorName(status.error),
                     static_cast<unsigned long long>(status.offset));
        std::abort();
    }
}

} // namespace FuzzAssembly
