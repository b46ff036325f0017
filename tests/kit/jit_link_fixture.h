// A graph assembly for whole links that carry generated CPU code, shared by
// the link tests of the machine-code targets and the benchmarks: three node
// functions (a graph input plus a constant; a random step chosen against a
// constant, with a store to a space-2 variable; a loop of at most four passes
// adding a graph input to a space-3 variable) and a colour pixel program over
// the texture coordinate and the two float inputs, each behind an image
// output.
#pragma once

#include "tests/kit/little_endian_bytes.h"

#include <array>
#include <cstdint>

namespace TestKit::JitLinkFixture {

constexpr std::uint32_t kAssemblyUid = 0x2345;
// The two float graph inputs and their defaults.
constexpr std::uint32_t kInputA = 5;
constexpr float kInputADefault = 0.5f;
constexpr std::uint32_t kInputB = 9;
constexpr float kInputBDefault = 0.75f;
// Image outputs: the first two node functions combined, the loop, the
// pixel program.
constexpr std::uint32_t kCombinedOutput = 100;
constexpr std::uint32_t kLoopOutput = 101;
constexpr std::uint32_t kPixelOutput = 102;
// Engine kind of the pixel-program node (colour).
constexpr std::uint32_t kPixelProgramKind = 41;
// The node input slot the pixel program reads the texture coordinate from.
constexpr std::uint32_t kCoordinateSlot = 8;

// The function graphs of the node functions.
Bytes randomSelectFunction();
Bytes loopFunction();
// The pixel program: (sin(6u + a) / 2 + 1/2, floor(4v) / 4, u < v ? u b : v - b, 1)
// for the coordinate (u, v) and the inputs a and b.
Bytes pixelProgram();
// What the pixel program computes, in single precision with the library's
// sine; a reference for speed, not for bits.
std::array<float, 4> pixelReference(float u, float v, float a, float b);

// The graph assembly with the four functions and three image outputs.
Bytes assembly();

} // namespace TestKit::JitLinkFixture
