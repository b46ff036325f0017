// The Metal spelling of the shared shader text.
#pragma once

#include "linker/codegen/shader/shader_text_syntax.h"

// Type names are six characters, padded on the right; booleans are held in
// the unsigned types.
inline constexpr ShaderTextSyntax kMetalSyntax = {
    .typeNames = {{"error ", "error ", "error ", "error ", "error "},
                  {"error ", "float ", "float2", "float3", "float4"},
                  {"error ", "uint  ", "uint2 ", "uint3 ", "uint4 "},
                  {"error ", "uint  ", "uint2 ", "uint3 ", "uint4 "}},
    .signedTypeNames = {"error", "int", "int2", "int3", "int4"},
    .uniformPrefix = "u.",
    .seed = "(u.useed)",
    .output = "o.o0",
    .bitsAsFloat = "as_type<float>(",
    .floatAsBits = "as_type<uint>(",
    .rsqrt = "rsqrt",
    .roundNearest = "round",
    .roundNearestAddsHalf = false,
    .min = "fast::min",
    .max = "fast::max",
};
