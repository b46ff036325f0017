/*
 * A constant table describes the engine platforms and a getter exposes its first row. Rows stand
 * in no id order, so finding one means scanning and comparing ids.
 */
#include "framework/render/engine_platform_table.h"

namespace Korvane::Details {

// An id is not a position: id 15 sits at index 0 and id 31 at index 11, beyond what the 16 rows
// could index.
const EnginePlatformRow enginePlatformTable[kEnginePlatformCount] = {
    {15, "ogl3_arm64", "OpenGL3 (arm64)", 16},
    {12, "ogl3_x64", "OpenGL3 (x64)", 16},
    {7, "d3d11_arm64", "Direct3D 11 (arm64)", 16},
    {11, "d3d11_x64", "Direct3D 11 (x64)", 16},
    {16, "stdc", "Pure Software CPU engine", 16},
    {19, "sse2", "SSE2 (minimum) CPU engine", 16},
    {27, "neon_nojit", "NEON CPU engine for no-JIT OSes (iOS/Android)", 16},
    {22, "neon", "NEON CPU engine for JIT-capable OSes (Win/Mac/Linux)", 16},
    {23, "vk_arm64", "Vulkan (arm64)", 16},
    {18, "vk_x64", "Vulkan (x64)", 16},
    {1, "int_vk_arm64", "Vulkan / Internal API (arm64)", 16},
    {31, "int_vk_x64", "Vulkan / Internal API (x64)", 16},
    {3, "mtl_arm64", "Metal (arm64)", 16},
    {2, "mtl_x64", "Metal (x64)", 16},
    {5, "int_mtl_arm64", "Metal / Internal API (arm64)", 16},
    {4, "int_mtl_x64", "Metal / Internal API (x64)", 16},
};

// The pointer carries no length, so a caller bounds its walk with kEnginePlatformCount.
const EnginePlatformRow* getEnginePlatformTable() { return enginePlatformTable; }

} // namespace Korvane::Details
