// The GLSL 330 spelling of the shared shader text.
#pragma once

#include "linker/codegen/shader/shader_text_syntax.h"

// Type names are five characters, shorter ones padded with a leading space.
inline constexpr ShaderTextSyntax kGlslSyntax = {
    .typeNames = {{"error", "error", "error", "error", "error"},
                  {"error", "float", " vec2", " vec3", " vec4"},
                  {"error", " uint", "uvec2", "uvec3", "uvec4"},
                  {"error", " bool", "bvec2", "bvec3", "bvec4"}},
    .signedTypeNames = {"error", "int", "ivec2", "ivec3", "ivec4"},
    .uniformPrefix = "",
    .seed = "(useed)",
    .output = "ocolor0",
    .bitsAsFloat = "uintBitsToFloat(",
    .floatAsBits = "floatBitsToUint(",
    .rsqrt = "inversesqrt",
    .roundNearest = "floor",
    .roundNearestAddsHalf = true,
    .min = "min",
    .max = "max",
};
