/*
 * Stores pixels as packed bytes in one of several formats and converts them to and from 16-bit
 * integer and float colours. Each GetPixels or PutPixels call checks its range with run, which
 * also yields the byte offset, and then copyRun applies one converter per pixel. BytesPerPixel
 * sets the step between pixels, so it has to agree with the number of bytes the converters touch.
 * A run lies within one row and is refused whole if it does not fit.
 */
#include <bitmap.h>

#include "bitmap_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

WORD load16(const BYTE* p)
{
    WORD v;
    // Copying bytes avoids reading a WORD through a BYTE pointer, which need not be aligned. The
    // value is in the machine's own byte order, as store16 leaves it.
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store16(BYTE* p, WORD v) { std::memcpy(p, &v, sizeof v); }
float loadFloat(const BYTE* p)
{
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void storeFloat(BYTE* p, float v) { std::memcpy(p, &v, sizeof v); }

// 257 repeats the byte in both halves: 128 becomes 0x8080 and 255 becomes exactly 65535. narrow16
// then gets the original byte back.
WORD widen8(BYTE v) { return static_cast<WORD>(v * 257); }
// Truncates rather than rounds, so 0x80FF gives 0x80.
BYTE narrow16(WORD v) { return static_cast<BYTE>(v >> 8); }
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; } // NaN gives 0
// Rounds to nearest: 0.5 becomes 32767.5 and then 32768. Clamping first keeps the result within a
// WORD.
WORD floatTo16(float v) { return static_cast<WORD>(std::lround(clamp01(v) * 65535.0f)); }
BYTE floatTo8(float v) { return static_cast<BYTE>(std::lround(clamp01(v) * 255.0f)); }
float from16(WORD v) { return static_cast<float>(v) / 65535.0f; }
float from8(BYTE v) { return static_cast<float>(v) / 255.0f; }
// Scales 0..31 to 0..65535 with rounding, so 16 gives 33825 and 31 gives 65535. The top five bits
// of each result are the original value, which lets store64 restore it with a shift.
WORD widen5(unsigned v) { return static_cast<WORD>((v * 65535u + 15u) / 31u); }

WORD grey16(const BMM_Color_64& c)
{
    // A plain mean without luminance weights: pure red at 65535 gives 21845.
    return c.r == c.g && c.g == c.b ? c.r : static_cast<WORD>((unsigned(c.r) + c.g + c.b) / 3u);
}
// Equal channels are returned untouched, because adding three floats and dividing by 3 could
// change the value slightly.
float greyFloat(const BMM_Color_fl& c) { return c.r == c.g && c.g == c.b ? c.r : (c.r + c.g + c.b) / 3.0f; }

BMM_Color_64 grey64(WORD v) { return {v, v, v, 0xFFFF}; }
BMM_Color_fl greyFl(float v) { return {v, v, v, 1.0f}; }

// One pixel at p in the 64-bit form.
BMM_Color_64 pixel64(int type, const BYTE* p)
{
    // Formats without alpha read as fully opaque. The caller must pass a type and pointer that
    // belong together, since nothing is checked here.
    switch (type) {
    case BMM_GRAY_8: return grey64(widen8(p[0]));
    case BMM_GRAY_16: return grey64(load16(p));
    case BMM_TRUE_16: {
        // Five bits per channel, with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4.
        unsigned v = load16(p);
        return {widen5((v >> 10) & 31u), widen5((v >> 5) & 31u), widen5(v & 31u), 0xFFFF};
    }
    case BMM_TRUE_32: return {widen8(p[0]), widen8(p[1]), widen8(p[2]), widen8(p[3])};
    case BMM_TRUE_64: return {load16(p), load16(p + 2), load16(p + 4), load16(p + 6)};
    case BMM_FLOAT_RGBA_32:
        return {floatTo16(loadFloat(p)), floatTo16(loadFloat(p + 4)), floatTo16(loadFloat(p + 8)),
                floatTo16(loadFloat(p + 12))};
    default: return grey64(floatTo16(loadFloat(p))); // the float grey types
    }
}

void store64(int type, BYTE* p, const BMM_Color_64& c)
{
    // Narrower formats lose detail here, and alpha is dropped where the format has no room for it.
    switch (type) {
    case BMM_GRAY_8: p[0] = narrow16(grey16(c)); break;
    case BMM_GRAY_16: store16(p, grey16(c)); break;
    // Keeps the top five bits of each channel and leaves bit 15 clear. For example, a green of
    // 33825 becomes 16, stored as 16 << 5.
    case BMM_TRUE_16: store16(p, static_cast<WORD>(((c.r >> 11) << 10) | ((c.g >> 11) << 5) | (c.b >> 11))); break;
    case BMM_TRUE_32:
        p[0] = narrow16(c.r);
        p[1] = narrow16(c.g);
        p[2] = narrow16(c.b);
        p[3] = narrow16(c.a);
        break;
    case BMM_TRUE_64:
        store16(p, c.r);
        store16(p + 2, c.g);
        store16(p + 4, c.b);
        store16(p + 6, c.a);
        break;
    case BMM_FLOAT_RGBA_32:
        storeFloat(p, from16(c.r));
        storeFloat(p + 4, from16(c.g));
        storeFloat(p + 8, from16(c.b));
        storeFloat(p + 12, from16(c.a));
        break;
    default: storeFloat(p, from16(grey16(c))); break;
    }
}

BMM_Color_fl pixelFl(int type, const BYTE* p)
{
    // Float formats are returned as stored, so values below 0 or above 1 survive; integer formats
    // give 0 to 1.
    switch (type) {
    case BMM_GRAY_8: return greyFl(from8(p[0]));
    case BMM_GRAY_16: return greyFl(from16(load16(p)));
    case BMM_TRUE_32: return {from8(p[0]), from8(p[1]), from8(p[2]), from8(p[3])};
    case BMM_TRUE_16:
    case BMM_TRUE_64: {
        // Goes through the 16-bit form, so the five-bit unpacking exists in just one place.
        BMM_Color_64 c = pixel64(type, p);
        return {from16(c.r), from16(c.g), from16(c.b), from16(c.a)};
    }
    case BMM_FLOAT_RGBA_32: return {loadFloat(p), loadFloat(p + 4), loadFloat(p + 8), loadFloat(p + 12)};
    default: return greyFl(loadFloat(p));
    }
}

void storeFl(int type, BYTE* p, const BMM_Color_fl& c)
{
    // Integer formats clamp to 0..1 before rounding, while float formats keep the value as it is:
    // 2.5 is stored as 255 in an 8-bit channel but as 2.5 in a float one.
    switch (type) {
    case BMM_GRAY_8: p[0] = floatTo8(greyFloat(c)); break;
    case BMM_GRAY_16: store16(p, floatTo16(greyFloat(c))); break;
    case BMM_TRUE_32:
        p[0] = floatTo8(c.r);
        p[1] = floatTo8(c.g);
        p[2] = floatTo8(c.b);
        p[3] = floatTo8(c.a);
        break;
    case BMM_TRUE_16:
    case BMM_TRUE_64: store64(type, p, {floatTo16(c.r), floatTo16(c.g), floatTo16(c.b), floatTo16(c.a)}); break;
    case BMM_FLOAT_RGBA_32:
        storeFloat(p, c.r);
        storeFloat(p + 4, c.g);
        storeFloat(p + 8, c.b);
        storeFloat(p + 12, c.a);
        break;
    default: storeFloat(p, greyFloat(c)); break;
    }
}

// The four directions of a pixel run, as copyRun calls them.
void read64(int type, const BYTE* p, BMM_Color_64& c) { c = pixel64(type, p); }
void write64(int type, BYTE* p, const BMM_Color_64& c) { store64(type, p, c); }
void readFl(int type, const BYTE* p, BMM_Color_fl& c) { c = pixelFl(type, p); }
void writeFl(int type, BYTE* p, const BMM_Color_fl& c) { storeFl(type, p, c); }

// Converts `count` pixels from `first` on, `step` bytes apart, with
// convert(type, pixel, colour); 0 without pixels.
template <typename Byte, typename Colour, typename Convert>
int copyRun(Byte* first, std::size_t step, int type, int count, Colour* pixels, Convert convert)
{
    // A null buffer fails even for an empty run, whereas a count of 0 with a buffer succeeds and
    // returns 1.
    if (pixels == nullptr) {
        return 0;
    }
    for (int i = 0; i < count; ++i, first += step) {
        convert(type, first, pixels[i]);
    }
    return 1;
}

} // namespace

int BitmapStorage::BytesPerPixel(int type)
{
    switch (type) {
    case BMM_GRAY_8: return 1;
    case BMM_GRAY_16:
    case BMM_TRUE_16: return 2;
    case BMM_TRUE_32: return 4;
    case BMM_TRUE_64: return 8;
    case BMM_FLOAT_RGBA_32: return 16;
    case BMM_FLOAT_GRAY_32:
    case BMM_FLOAT_A_32: return 4;
    // 0 marks an unknown type; BitmapManager::Create refuses to make a bitmap of it.
    default: return 0;
    }
}

bool BitmapStorage::IsHighDynamicRange() const
{
    return Type() == BMM_FLOAT_RGBA_32 || Type() == BMM_FLOAT_GRAY_32 || Type() == BMM_FLOAT_A_32;
}

void* BitmapStorage::GetStoragePtr(int* type)
{
    if (type != nullptr) {
        *type = Type();
    }
    // The type is reported even when direct access is switched off and the pointer is null.
    // Callers must then use GetPixels and PutPixels.
    return BitmapControls::directStorageAccess() ? pixels_.data() : nullptr;
}

bool BitmapStorage::run(int x, int y, int count, std::size_t& first) const
{
    // Comparing count with Width() - x avoids the overflow that x + count could cause. With width
    // 10, x = 8 allows a count of 2 but not 3, and x = 10 is accepted with a count of 0.
    if (x < 0 || y < 0 || count < 0 || y >= Height() || x > Width() || count > Width() - x) {
        return false;
    }
    // Rows follow each other without padding. With width 10 and 4 bytes per pixel, (3, 2) starts
    // at byte (2 * 10 + 3) * 4 = 92.
    first = (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(x)) *
            static_cast<std::size_t>(BytesPerPixel(Type()));
    return true;
}

int BitmapStorage::GetPixels(int x, int y, int count, BMM_Color_64* pixels) const
{
    std::size_t at = 0;
    const std::size_t step = static_cast<std::size_t>(BytesPerPixel(Type()));
    // The result is 1 for success and 0 for failure, not the number of pixels copied.
    return run(x, y, count, at) ? copyRun(pixels_.data() + at, step, Type(), count, pixels, read64) : 0;
}

int BitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels)
{
    std::size_t at = 0;
    const std::size_t step = static_cast<std::size_t>(BytesPerPixel(Type()));
    return run(x, y, count, at) ? copyRun(pixels_.data() + at, step, Type(), count, pixels, write64) : 0;
}

int BitmapStorage::GetPixels(int x, int y, int count, BMM_Color_fl* pixels) const
{
    std::size_t at = 0;
    const std::size_t step = static_cast<std::size_t>(BytesPerPixel(Type()));
    return run(x, y, count, at) ? copyRun(pixels_.data() + at, step, Type(), count, pixels, readFl) : 0;
}

int BitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_fl* pixels)
{
    std::size_t at = 0;
    const std::size_t step = static_cast<std::size_t>(BytesPerPixel(Type()));
    return run(x, y, count, at) ? copyRun(pixels_.data() + at, step, Type(), count, pixels, writeFl) : 0;
}
