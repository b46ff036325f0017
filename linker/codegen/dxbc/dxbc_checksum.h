// The checksum of a DXBC container: the MD5 block transform with its own
// final padding (bit count at the front of the last block, (bits >> 2) | 1
// in its last word).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Over the container bytes that follow the checksum field (offset 20 on).
std::array<std::uint32_t, 4> dxbcChecksum(const std::uint8_t* data, std::size_t length);
