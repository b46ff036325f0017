// A check of a 7z archive's header database made before the archive
// library reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// True unless the counts at the head of the header database's streams (pack
// streams, folders) exceed the database's own length. bytes holds the first
// `have` bytes of the database, whose whole length is `length`.
bool streamCountsFit(const std::uint8_t* bytes, std::size_t have, std::uint64_t length);
