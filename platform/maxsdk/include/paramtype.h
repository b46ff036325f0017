// Parameter and value type codes (ParamType2) shared by parameter blocks
// and function publishing. A code may carry TYPE_TAB (an array), TYPE_BR
// (by reference) or TYPE_BV (by value).
#pragma once

using ParamType2 = int;

constexpr ParamType2 TYPE_FLOAT = 0;
constexpr ParamType2 TYPE_INT = 1;
constexpr ParamType2 TYPE_RGBA = 2;
constexpr ParamType2 TYPE_POINT3 = 3;
constexpr ParamType2 TYPE_BOOL = 4;
constexpr ParamType2 TYPE_ANGLE = 5;
constexpr ParamType2 TYPE_PCNT_FRAC = 6;
constexpr ParamType2 TYPE_WORLD = 7;
constexpr ParamType2 TYPE_STRING = 8;
constexpr ParamType2 TYPE_FILENAME = 9;
constexpr ParamType2 TYPE_HSV = 10;
constexpr ParamType2 TYPE_COLOR_CHANNEL = 11;
constexpr ParamType2 TYPE_TIMEVALUE = 12;
constexpr ParamType2 TYPE_RADIOBTN_INDEX = 13;
constexpr ParamType2 TYPE_MTL = 14;
constexpr ParamType2 TYPE_TEXMAP = 15;
constexpr ParamType2 TYPE_BITMAP = 16;
constexpr ParamType2 TYPE_INODE = 17;
constexpr ParamType2 TYPE_REFTARG = 18;
constexpr ParamType2 TYPE_INDEX = 19;
constexpr ParamType2 TYPE_MATRIX3 = 20;
constexpr ParamType2 TYPE_PBLOCK2 = 21;
constexpr ParamType2 TYPE_POINT4 = 22;
constexpr ParamType2 TYPE_FRGBA = 23;
constexpr ParamType2 TYPE_ENUM = 24;
constexpr ParamType2 TYPE_VOID = 46;
constexpr ParamType2 TYPE_POINT2 = 30;
constexpr ParamType2 TYPE_TSTR = 57;
constexpr ParamType2 TYPE_COLOR = 62;
constexpr ParamType2 TYPE_UNSPECIFIED = 255;

constexpr ParamType2 TYPE_TAB = 0x0800;
constexpr ParamType2 TYPE_BR = 0x1000;
constexpr ParamType2 TYPE_BV = 0x2000;

constexpr ParamType2 TYPE_FLOAT_BR = TYPE_FLOAT | TYPE_BR;
constexpr ParamType2 TYPE_INT_BR = TYPE_INT | TYPE_BR;
constexpr ParamType2 TYPE_BOOL_BR = TYPE_BOOL | TYPE_BR;
constexpr ParamType2 TYPE_RGBA_BV = TYPE_RGBA | TYPE_BV;
constexpr ParamType2 TYPE_POINT2_BR = TYPE_POINT2 | TYPE_BR;
constexpr ParamType2 TYPE_POINT2_BV = TYPE_POINT2 | TYPE_BV;
constexpr ParamType2 TYPE_POINT3_BR = TYPE_POINT3 | TYPE_BR;
constexpr ParamType2 TYPE_POINT3_BV = TYPE_POINT3 | TYPE_BV;
constexpr ParamType2 TYPE_POINT4_BR = TYPE_POINT4 | TYPE_BR;
constexpr ParamType2 TYPE_POINT4_BV = TYPE_POINT4 | TYPE_BV;
constexpr ParamType2 TYPE_TSTR_BR = TYPE_TSTR | TYPE_BR;
constexpr ParamType2 TYPE_TSTR_BV = TYPE_TSTR | TYPE_BV;
constexpr ParamType2 TYPE_TSTR_TAB = TYPE_TSTR | TYPE_TAB;
constexpr ParamType2 TYPE_TSTR_TAB_BR = TYPE_TSTR_TAB | TYPE_BR;
constexpr ParamType2 TYPE_TSTR_TAB_BV = TYPE_TSTR_TAB | TYPE_BV;
constexpr ParamType2 TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB;

constexpr ParamType2 base_type(ParamType2 type) { return type & ~(TYPE_TAB | TYPE_BR | TYPE_BV); }
constexpr bool is_tab(ParamType2 type) { return (type & TYPE_TAB) != 0; }

// How a parameter block stores a value of each plain type.
constexpr bool is_float_type(ParamType2 t)
{
    return t == TYPE_FLOAT || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC || t == TYPE_WORLD || t == TYPE_COLOR_CHANNEL;
}
constexpr bool is_int_type(ParamType2 t)
{
    return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_TIMEVALUE || t == TYPE_RADIOBTN_INDEX || t == TYPE_INDEX ||
           t == TYPE_ENUM;
}
constexpr bool is_point3_type(ParamType2 t) { return t == TYPE_POINT3 || t == TYPE_RGBA || t == TYPE_HSV; }
constexpr bool is_point4_type(ParamType2 t) { return t == TYPE_POINT4 || t == TYPE_FRGBA; }
constexpr bool is_string_type(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME; }
constexpr bool is_ref_type(ParamType2 t)
{
    return t == TYPE_MTL || t == TYPE_TEXMAP || t == TYPE_INODE || t == TYPE_REFTARG || t == TYPE_PBLOCK2;
}
// Types whose value a controller may carry. Integers and booleans are
// carried by float controllers: the block converts on the way in and out.
constexpr bool is_animatable_type(ParamType2 t)
{
    return is_float_type(t) || is_point3_type(t) || is_point4_type(t) || t == TYPE_POINT2 || t == TYPE_INT ||
           t == TYPE_BOOL;
}

// Ends every variadic list of parameter blocks and function publishing.
constexpr int p_end = static_cast<int>(0xC0000400u);
