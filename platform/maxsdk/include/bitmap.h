// Bitmaps of the host: BitmapInfo describes one (size, storage type, gamma,
// file name, asset, requested colour space), the bitmap manager `TheManager`
// makes bitmaps from it, a Bitmap holds its pixels in a BitmapStorage and
// writes them to image files.
//
// Storage types and the layout of their pixel memory (rows from the top,
// pixels of a row contiguous, no padding), as the plug-in writes it through
// direct access (GetStoragePtr):
//   3  BMM_GRAY_8         1 byte a pixel
//   4  BMM_GRAY_16        one 16-bit value a pixel
//   5  BMM_TRUE_16        one 16-bit value a pixel: 5 bits each of red (bits
//                         10-14), green (5-9) and blue (0-4)
//   6  BMM_TRUE_32        4 bytes a pixel: red, green, blue, alpha
//   7  BMM_TRUE_64        four 16-bit values a pixel: red, green, blue, alpha
//   17 BMM_FLOAT_RGBA_32  four floats a pixel: red, green, blue, alpha
//   18 BMM_FLOAT_GRAY_32  one float a pixel
//   20 BMM_FLOAT_A_32     one float a pixel (read back as grey)
// Types 6, 7 and 17 keep the alpha written to them (a float alpha as written,
// like the colour); the grey types and BMM_TRUE_16 keep none and read back
// opaque (alpha 0xFFFF or 1).
//
// Conversions between the pixel forms: an 8-bit value widens to 16 bits by
// repeating its byte (v * 257) and a 16-bit value narrows to its high byte;
// floats map [0, 1] to the full integer range (rounded, clamped); a grey
// storage takes the mean of red, green and blue (the value itself when the
// three are equal).
//
// Filters (SetFilter): BMM_FILTER_PYRAMID (0) samples a box-filtered level
// chosen by the footprint, bilinearly; BMM_FILTER_SUM (1) averages the
// footprint's pixels exactly through a summed-area table; BMM_FILTER_NONE (2,
// also the state of a new bitmap) reads the nearest pixel. The codes are the
// filter types of the bitmap texture map, which hands its own setting over.
// Filter tables are built on first use and rebuilt after MakeDirty.
//
// Writing: OpenOutput takes a BitmapInfo whose name ends in an extension
// with a writer (".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".tga",
// ".exr", compared ignoring case), Write writes the whole image to that file,
// Close ends the output.
#pragma once

#include "AssetManagement/AssetUser.h"
#include "maxtypes.h"
#include "strclass.h"

#include <memory>
#include <vector>

constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_GRAY_8 = 3;
constexpr int BMM_GRAY_16 = 4;
constexpr int BMM_TRUE_16 = 5;
constexpr int BMM_TRUE_32 = 6;
constexpr int BMM_TRUE_64 = 7;
constexpr int BMM_FLOAT_RGBA_32 = 17;
constexpr int BMM_FLOAT_GRAY_32 = 18;
constexpr int BMM_FLOAT_A_32 = 20;

// BitmapInfo flags.
constexpr DWORD MAP_HAS_ALPHA = 0x2;
// BitmapInfo custom flags.
constexpr DWORD BMM_CUSTOM_GAMMA = 0x1;
constexpr DWORD BMM_CUSTOM_FILEGAMMA = 0x10;

// Filter types.
constexpr UINT BMM_FILTER_PYRAMID = 0;
constexpr UINT BMM_FILTER_SUM = 1;
constexpr UINT BMM_FILTER_NONE = 2;

// Results of the output calls.
using BMMRES = int;
constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;
constexpr BMMRES BMMRES_NODRIVER = 2;
constexpr BMMRES BMMRES_IOERROR = 3;
constexpr BMMRES BMMRES_INVALIDFORMAT = 4;

// The frame number of a single image.
constexpr DWORD BMM_SINGLEFRAME = 0xFFE17B80u;

// Where a requested colour space came from.
enum class ColorSpaceRuleSource { kNone = 0, kFileRules = 1, kUserSelection = 2 };

struct BMM_Color_64 {
    WORD r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const BMM_Color_64&) const = default;
};

struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr bool operator==(const BMM_Color_fl&) const = default;
};

class MAXSDK_API BitmapInfo {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Type() const { return type_; }
    DWORD Flags() const { return flags_; }
    DWORD GetCustomFlags() const { return customFlags_; }
    float GetCustomGamma() const { return customGamma_; }
    float Gamma() const { return gamma_; }
    // The file name; empty text when none.
    const MCHAR* Name() const { return name_.data(); }
    const MaxSDK::AssetManagement::AssetUser& GetAsset() const { return asset_; }
    const MSTR& GetRequestedColorSpace() const { return colorSpace_; }
    ColorSpaceRuleSource GetColorSpaceRuleSource() const { return colorSpaceSource_; }

    void SetWidth(int width) { width_ = width; }
    void SetHeight(int height) { height_ = height; }
    void SetType(int type) { type_ = type; }
    void SetFlags(DWORD flags) { flags_ |= flags; }
    void ResetFlags(DWORD flags) { flags_ &= ~flags; }
    void SetCustomFlag(DWORD flags) { customFlags_ |= flags; }
    void ResetCustomFlag(DWORD flags) { customFlags_ &= ~flags; }
    void SetCustomGamma(float gamma) { customGamma_ = gamma; }
    void SetGamma(float gamma) { gamma_ = gamma; }
    void SetName(const MCHAR* name) { name_ = name; }
    void SetAsset(const MaxSDK::AssetManagement::AssetUser& asset) { asset_ = asset; }
    void SetRequestedColorSpace(const MSTR& name, ColorSpaceRuleSource source)
    {
        colorSpace_ = name;
        colorSpaceSource_ = source;
    }

private:
    int width_ = 640;
    int height_ = 480;
    int type_ = BMM_NO_TYPE;
    DWORD flags_ = 0;
    DWORD customFlags_ = 0;
    float customGamma_ = 1.0f;
    float gamma_ = 1.0f;
    MSTR name_;
    MaxSDK::AssetManagement::AssetUser asset_;
    MSTR colorSpace_;
    ColorSpaceRuleSource colorSpaceSource_ = ColorSpaceRuleSource::kNone;
};

// The pixels of one bitmap in one of the storage types above.
class MAXSDK_API BitmapStorage {
public:
    int Type() const { return bi.Type(); }
    int Width() const { return bi.Width(); }
    int Height() const { return bi.Height(); }
    // Bytes one pixel takes in the pixel memory.
    static int BytesPerPixel(int type);
    // True for the float storage types, whose values may leave [0, 1].
    bool IsHighDynamicRange() const;
    // The pixel memory and its storage type, or null when direct access is
    // turned off (BitmapControl::SetDirectStorageAccess).
    void* GetStoragePtr(int* type);
    // Reads or writes `count` pixels from (x, y) on, within one row; 0 when
    // the run leaves the row or the image, else 1.
    int GetPixels(int x, int y, int count, BMM_Color_64* pixels) const;
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels);
    int GetPixels(int x, int y, int count, BMM_Color_fl* pixels) const;
    int PutPixels(int x, int y, int count, const BMM_Color_fl* pixels);

    BitmapInfo bi;

private:
    friend class BitmapManager;
    explicit BitmapStorage(const BitmapInfo& info) : bi(info) {}
    // The byte offset of a run within one row; false when it leaves the row.
    bool run(int x, int y, int count, std::size_t& first) const;
    std::vector<BYTE> pixels_;
};

class BitmapFilter;

class MAXSDK_API Bitmap {
public:
    ~Bitmap();
    void DeleteThis() { delete this; }

    // Width and height of the storage (0 without one).
    int Width() const;
    int Height() const;
    BitmapStorage* Storage() const { return storage_.get(); }

    int GetPixels(int x, int y, int count, BMM_Color_64* pixels) const;
    int PutPixels(int x, int y, int count, const BMM_Color_64* pixels);
    int GetPixels(int x, int y, int count, BMM_Color_fl* pixels) const;
    int PutPixels(int x, int y, int count, const BMM_Color_fl* pixels);

    // Chooses the filter GetFiltered uses; TRUE for a known filter type.
    BOOL SetFilter(UINT filterType);
    UINT FilterType() const { return filterType_; }
    BitmapFilter* Filter() const { return filter_.get(); }
    // The colour averaged over the footprint (du, dv) around (u, v), where
    // (0, 0) is the top-left corner and (1, 1) the bottom-right one;
    // coordinates wrap. FALSE without storage.
    BOOL GetFiltered(float u, float v, float du, float dv, BMM_Color_fl* colour);

    BMMRES OpenOutput(BitmapInfo* info);
    BMMRES Write(BitmapInfo* info, DWORD frame = BMM_SINGLEFRAME);
    // Ends the output of that file (any open output when info is null).
    BMMRES Close(BitmapInfo* info, int flag = 0);

private:
    friend class BitmapManager;
    Bitmap() = default;
    std::unique_ptr<BitmapStorage> storage_;
    std::unique_ptr<BitmapFilter> filter_;
    UINT filterType_ = BMM_FILTER_NONE;
    std::vector<MSTR> outputs_;
};

// The tables a filter keeps for its bitmap; rebuilt on the next use after
// MakeDirty.
class MAXSDK_API BitmapFilter {
public:
    virtual ~BitmapFilter() = default;
    void MakeDirty() { dirty_ = true; }
    bool IsDirty() const { return dirty_; }
    // How many times the tables were built.
    int BuildCount() const { return builds_; }
    virtual void Sample(const BitmapStorage& storage, float u, float v, float du, float dv, BMM_Color_fl& out) = 0;

protected:
    // Rebuilds the tables when dirty.
    void prepare(const BitmapStorage& storage);
    virtual void build(const BitmapStorage& storage) = 0;

private:
    bool dirty_ = true;
    int builds_ = 0;
};

class MAXSDK_API BitmapManager {
public:
    // A bitmap with storage of the info's type and size, its pixels zero;
    // null for an unknown type, a size that is not positive or too large,
    // or while BitmapControl::SetCreateFails is on.
    Bitmap* Create(BitmapInfo* info);
    Bitmap* Create(BitmapInfo& info) { return Create(&info); }
};

MAXSDK_API extern BitmapManager* TheManager;

// TRUE when the name is that of an existing file (not a folder).
MAXSDK_API BOOL BMMIsFile(const MCHAR* name);

// What a test sets off in the bitmap manager.
namespace BitmapControl {

MAXSDK_API void SetCreateFails(bool fails);
// Off: GetStoragePtr answers null, so callers copy through PutPixels.
MAXSDK_API void SetDirectStorageAccess(bool on);
// Both back to their defaults (bitmaps made, direct access on).
MAXSDK_API void Reset();

} // namespace BitmapControl
