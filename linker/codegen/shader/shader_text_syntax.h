// What separates the GLSL and Metal texts: type names, the spelling of the
// uniforms, the seed and the output, bit casts and the names of functions.
// The emission steps themselves are shared (ShaderTextWriter).
#pragma once

#include <string_view>

struct ShaderTextSyntax {
    // By type code (0 none, 1 float, 2 unsigned, 3 boolean) and width 0 to 4.
    std::string_view typeNames[4][5];
    // Signed integer types by width, for the signed conversions.
    std::string_view signedTypeNames[5];
    // Written before a uniform's name.
    std::string_view uniformPrefix;
    // The seed uniform, parenthesised.
    std::string_view seed;
    // The colour output.
    std::string_view output;
    // Bit casts between float and unsigned, each followed by the operand and ")".
    std::string_view bitsAsFloat;
    std::string_view floatAsBits;
    // One-operand functions; both languages spell all but rsqrt alike.
    std::string_view rsqrt;
    std::string_view log = "log";
    std::string_view log2 = "log2";
    std::string_view exp2 = "exp2";
    std::string_view sin = "sin";
    std::string_view cos = "cos";
    std::string_view abs = "abs";
    std::string_view ceil = "ceil";
    std::string_view floor = "floor";
    std::string_view trunc = "trunc";
    std::string_view sqrt = "sqrt";
    // Round to nearest: the function, and whether 0.5 is added inside it
    // (rounding as floor(x + 0.5)).
    std::string_view roundNearest;
    bool roundNearestAddsHalf;
    std::string_view min;
    std::string_view max;
};
