// The sample package: two graphs of real engine nodes in one assembly, with
// a description that gives each graph an output of base colour, normal,
// roughness and data, inputs of every widget kind with "$outputsize" and
// "$randomseed", embedded presets and an icon. The build writes it into
// build/stage/samples/ (make_sample_package); the tests and the demo read
// it from there, and the tests compute what its outputs must hold from the
// same pieces.
//
// "Tiles": a pixel program over the coordinate and four inputs (base
// colour), a bitmap of stored pixels (normal), a uniform value function of
// the brightness (roughness) and a float value (data).
// "Paint": a uniform value function giving the colour input (base colour),
// a uniform node without a value (normal, a placeholder), a bitmap read
// from the image input (roughness) and a float value (data).
#pragma once

#include "tests/kit/little_endian_bytes.h"

#include <array>
#include <cstdint>
#include <string>

namespace TestKit::SamplePackage {

constexpr std::uint32_t kAssemblyUid = 0x51A7;
constexpr const char* kFileName = "sample_materials.qntar";

// Graph "Tiles".
constexpr const char* kTilesLabel = "Tiles";
constexpr std::uint32_t kBrightness = 10;     // float, slider
constexpr float kBrightnessDefault = 0.75f;
constexpr std::uint32_t kRotation = 11;       // float, angle
constexpr float kRotationDefault = 0.125f;
constexpr std::uint32_t kTint = 12;           // float3, color
constexpr std::array<float, 3> kTintDefault = {0.9f, 0.6f, 0.3f};
constexpr std::uint32_t kGrout = 13;          // integer, togglebutton
constexpr std::uint32_t kPattern = 14;        // integer, enumbuttons
constexpr std::uint32_t kQuality = 15;        // integer, combobox
constexpr std::uint32_t kMask = 16;           // image, image
constexpr std::uint32_t kOffset = 17;         // float2, position
constexpr std::array<float, 2> kOffsetDefault = {0.25f, 0.5f};
constexpr std::uint32_t kTilesOutputSize = 18; // integer2, "$outputsize"
constexpr std::uint32_t kTilesSeed = 19;       // integer, "$randomseed"

constexpr std::uint32_t kTilesBaseColor = 100; // 64 x 64, RGBA 8-bit
constexpr std::uint32_t kTilesNormal = 101;    // 32 x 32, RGBA 8-bit
constexpr std::uint32_t kTilesRoughness = 102; // 16 x 16, RGBA 8-bit
constexpr std::uint32_t kTilesData = 103;      // float value
constexpr std::uint32_t kTilesBaseColorExponent = 6;
constexpr std::uint32_t kTilesNormalExponent = 5;
constexpr std::uint32_t kTilesRoughnessExponent = 4;

// Graph "Paint".
constexpr const char* kPaintLabel = "Paint";
constexpr std::uint32_t kColor = 30;           // float4, color
constexpr std::array<float, 4> kColorDefault = {0.8f, 0.2f, 0.1f, 1.0f};
constexpr std::uint32_t kLevel = 31;           // float, slider
constexpr float kLevelDefault = 0.5f;
constexpr std::uint32_t kCaption = 32;         // string
constexpr std::uint32_t kPaintOutputSize = 33; // integer2, "$outputsize"
constexpr std::uint32_t kPaintSeed = 34;       // integer, "$randomseed"
constexpr std::uint32_t kStencil = 35;         // image, image

constexpr std::uint32_t kPaintBaseColor = 200; // 32 x 32, RGBA 8-bit
constexpr std::uint32_t kPaintNormal = 201;    // 32 x 32, RGBA 8-bit, placeholder
constexpr std::uint32_t kPaintRoughness = 202; // 32 x 32, RGBA 8-bit
constexpr std::uint32_t kPaintData = 203;      // float value
constexpr std::uint32_t kPaintExponent = 5;

// The node input slot of the texture coordinate.
constexpr std::uint16_t kCoordinateSlot = 8;

// The pixel program of Tiles' base colour (a function graph).
Bytes tilesPixelProgram();
// The normal bitmap's pixels: 32 x 32, red, green, blue, alpha bytes, row
// by row from the top.
Bytes tilesNormalPixels();
// The value functions: roughness = brightness / 2 + 1/4 (grey), data =
// brightness * 2, Paint's base colour = the colour input, Paint's data =
// level + 1.
Bytes tilesRoughnessFunction();
Bytes tilesDataFunction();
Bytes paintColorFunction();
Bytes paintDataFunction();

// The assembly holding both graphs.
Bytes assembly();
// The description XML.
std::string descriptionXml();
// A small PNG icon of one colour.
Bytes iconPng(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// The whole package archive; empty when the archive cannot be written.
Bytes packageBytes();

} // namespace TestKit::SamplePackage
