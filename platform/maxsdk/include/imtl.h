// Materials and texture maps of the host: MtlBase (what materials, texture
// maps, UV generators and texture outputs share), Texmap, UVGen (the
// mapping of shading points to texture coordinates), TextureOutput (the
// output amount applied to a map's result), the shade context a map is
// evaluated in, the map sampler a UV generator samples, the sub-texture-map
// interface and viewport texture handles (the material editor's interface
// is in IMtlParams.h).
//
// Host behaviours chosen here:
// - Texmap::RenderBitmap evaluates EvalColor once per pixel, with a shade
//   context whose UVW is the pixel centre (u from the left, v from the
//   bottom, as texture coordinates run), whose DUVW is one pixel, and whose
//   cache is empty at each pixel.
// - Texmap::GetVPDisplayDIB renders the map into a bitmap of the handle
//   maker's size (or the forced size) and has the maker turn it into a
//   display image.
// - The shade context keeps a small per-map cache for the current shading
//   point (GetCache / PutCache); ClearCache empties it.
#pragma once

#include "AssetManagement/IAssetAccessor.h"
#include "IMtlParams.h"
#include "acolor.h"
#include "bitarray.h"
#include "bitmap.h"
#include "iparamb2.h"
#include "matrix3.h"
#include "point2.h"
#include "point3.h"
#include "ref.h"

#include <vector>

class Texmap;
class UVGen;
class TextureOutput;
class QWidget;

// Requirement flags (MtlBase::Requirements).
constexpr ULONG MTLREQ_UV = 0x00000004;
constexpr ULONG MTLREQ_BUMPUV = 0x00000400;

// Slot types (Texmap::InitSlotType).
constexpr int MAPSLOT_TEXTURE = 0;
constexpr int MAPSLOT_ENVIRON = 1;

// Where texture coordinates come from (GetUVWSource).
constexpr int UVWSRC_EXPLICIT = 0;
constexpr int UVWSRC_OBJXYZ = 1;
constexpr int UVWSRC_EXPLICIT2 = 2;
constexpr int UVWSRC_WORLDXYZ = 3;

// Tiling and symmetry flags (GetTextureTiling, SymFlags).
constexpr int U_WRAP = 0x1;
constexpr int V_WRAP = 0x2;
constexpr int U_MIRROR = 0x4;
constexpr int V_MIRROR = 0x8;

// MtlBase flags.
constexpr ULONG MTL_TEX_DISPLAY_ENABLED = 0x00000200;
constexpr ULONG MTL_HW_MAT_ENABLED = 0x00040000;

// The interface id (GetInterface(ULONG)) of ISubMap.
constexpr ULONG I_SUBMAP = 0x1260;

// EnumAuxFiles flags.
constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 0x00000800;
constexpr DWORD FILE_ENUM_ACCESSOR_INTERFACE = 0x00004000;

// The state a map is evaluated in: one shading point.
class MAXSDK_API ShadeContext {
public:
    virtual ~ShadeContext() = default;
    // Maps off: every map answers its neutral value.
    BOOL doMaps = TRUE;
    BOOL filterMaps = TRUE;
    int mtlNum = 0;

    virtual TimeValue CurTime() { return 0; }
    // Texture coordinates of the point and their change over one pixel.
    virtual Point3 UVW(int channel = 0) = 0;
    virtual Point3 DUVW(int channel = 0) = 0;
    // Derivatives of the point's position along u, v and w.
    virtual void DPdUVW(Point3 dP[3], int channel = 0) = 0;
    virtual void SetGBufferID(int id) { gbufferId_ = id; }
    int GBufferID() const { return gbufferId_; }

    // A value a map computed for this point; FALSE when none is kept.
    virtual BOOL GetCache(Texmap* map, AColor& colour);
    virtual BOOL GetCache(Texmap* map, float& value);
    virtual BOOL GetCache(Texmap* map, Point3& value);
    virtual void PutCache(Texmap* map, const AColor& colour);
    virtual void PutCache(Texmap* map, float value);
    virtual void PutCache(Texmap* map, const Point3& value);
    virtual void ClearCache() { cache_.clear(); }

private:
    enum class Kind { Colour, Mono, Vector };
    struct Entry {
        Texmap* map;
        Kind kind;
        AColor value;
    };
    const Entry* find(Texmap* map, Kind kind) const;
    void put(Texmap* map, Kind kind, const AColor& value);
    std::vector<Entry> cache_;
    int gbufferId_ = 0;
};

// What a UV generator samples at texture coordinates.
class MAXSDK_API MapSampler {
public:
    virtual ~MapSampler() = default;
    virtual AColor Sample(ShadeContext& sc, float u, float v) = 0;
    virtual AColor SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) = 0;
    virtual void SetTileNumbers(int, int) {}
    // Mean of red, green and blue of the point sample.
    virtual float SampleMono(ShadeContext& sc, float u, float v);
    // Mean of red, green and blue of the filtered sample.
    virtual float SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv);
};

// A texture handle of the viewport.
class MAXSDK_API TexHandle {
public:
    virtual ~TexHandle() = default;
    virtual DWORD_PTR GetHandle() = 0;
    virtual void DeleteThis() = 0;
};

// Makes viewport texture handles; the viewport hands one to the map.
class MAXSDK_API TexHandleMaker {
public:
    virtual ~TexHandleMaker() = default;
    // A handle of the bitmap's pixels.
    virtual TexHandle* CreateHandle(Bitmap* bitmap, int symFlags = 0, int extraFlags = 0) = 0;
    // A handle of a display image; the maker takes the image (freed with free).
    virtual TexHandle* CreateHandle(BITMAPINFO* image, int symFlags = 0, int extraFlags = 0) = 0;
    // A display image of the bitmap (32-bit, bottom-up), of the forced size
    // when given, else of the maker's size; the caller frees it with free.
    virtual BITMAPINFO* BitmapToDIB(Bitmap* bitmap, int symFlags, int extraFlags, int forceW = 0, int forceH = 0) = 0;
    // Width and height of the images the viewport wants.
    virtual int Size() = 0;
};

// The texture-map slots of an object.
class MAXSDK_API ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int) { return nullptr; }
    virtual int MapSlotType(int) { return MAPSLOT_TEXTURE; }
    virtual void SetSubTexmap(int, Texmap*) {}
    virtual int SubTexmapOn(int) { return 1; }
    virtual MSTR GetSubTexmapSlotName(int, bool localized = true);
    virtual ReferenceTarget* GetRefTarget() = 0;
};

class MAXSDK_API MtlBase : public ReferenceTarget, public ISubMap {
public:
    const MSTR& GetName() const { return name_; }
    virtual void SetName(const MSTR& name) { name_ = name; }

    ULONG GetMtlFlags() const { return mtlFlags_; }
    void SetMtlFlag(ULONG flags, BOOL on = TRUE) { mtlFlags_ = on ? (mtlFlags_ | flags) : (mtlFlags_ & ~flags); }
    void ClearMtlFlag(ULONG flags) { mtlFlags_ &= ~flags; }
    int TestMtlFlag(ULONG flags) const { return (mtlFlags_ & flags) != 0 ? 1 : 0; }

    ULONG GetGBufID() const { return gbufId_; }
    void SetGBufID(ULONG id) { gbufId_ = id; }

    // Mapping requirements: this object's own, and with its sub-texture-maps'.
    virtual ULONG LocalRequirements(int) { return 0; }
    virtual void LocalMappingsRequired(int, BitArray&, BitArray&) {}
    ULONG Requirements(int subMtlNum);
    void MappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq);

    virtual void Update(TimeValue t, Interval& valid) = 0;
    virtual void Reset() = 0;
    virtual Interval Validity(TimeValue t) = 0;
    virtual ParamDlg* CreateParamDlg(HWND editor, IMtlParams* params) = 0;
    // Takes over a dialog made for another object of this class.
    virtual BOOL SetDlgThing(ParamDlg*) { return FALSE; }

    // Reports the files this object uses; the default asks each
    // sub-texture-map.
    virtual void EnumAuxFiles(MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD flags);

    virtual BOOL SupportTexDisplay() { return FALSE; }
    virtual DWORD_PTR GetActiveTexHandle(TimeValue, TexHandleMaker&) { return 0; }
    virtual void ActivateTexDisplay(BOOL) {}

    // I_SUBMAP gives the ISubMap part.
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return ReferenceTarget::GetInterface(id); }
    ReferenceTarget* GetRefTarget() override { return this; }

private:
    MSTR name_;
    ULONG mtlFlags_ = 0;
    ULONG gbufId_ = 0;
};

class MAXSDK_API Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }

    virtual AColor EvalColor(ShadeContext& sc) = 0;
    // Mean of red, green and blue of EvalColor.
    virtual float EvalMono(ShadeContext& sc);
    virtual Point3 EvalNormalPerturb(ShadeContext& sc) = 0;

    virtual void GetUVTransform(Matrix3& transform) { transform.IdentityMatrix(); }
    virtual int GetTextureTiling() { return U_WRAP | V_WRAP; }
    virtual int GetUVWSource() { return UVWSRC_EXPLICIT; }
    virtual int GetMapChannel() { return 1; }
    virtual void InitSlotType(int) {}
    virtual UVGen* GetTheUVGen() { return nullptr; }
    virtual void SetOutputLevel(TimeValue, float) {}
    virtual BOOL IsLocalOutputMeaningful(ShadeContext&) { return FALSE; }
    virtual int LoadMapFiles(TimeValue) { return 1; }

    // A display image of the map for the viewport (see the top of this file).
    virtual BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE,
                                        int forceW = 0, int forceH = 0);
    // Fills the bitmap with the map's colours, one evaluation per pixel.
    virtual void RenderBitmap(TimeValue t, Bitmap* bitmap, float scale3D = 1.0f, BOOL filter = FALSE);
};

// A material: what a scene object is shaded with; its texture maps sit in
// its map slots (ISubMap).
class MAXSDK_API Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
};

// Class id (DMTL_CLASS_ID, 0) of the host's standard material.
constexpr ULONG DMTL_CLASS_ID = 0x00000002;

class MAXSDK_API UVGen : public MtlBase {
public:
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }

    // The sampler's value at the point's transformed coordinates.
    virtual AColor EvalUVMap(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) = 0;
    virtual float EvalUVMapMono(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) = 0;
    // The change of the sampler's mono value along u and v.
    virtual Point2 EvalDeriv(ShadeContext& sc, MapSampler* sampler, BOOL filter = TRUE) = 0;
    // The transformed coordinates and their change over one pixel.
    virtual void GetUV(ShadeContext& sc, Point2& uv, Point2& duv) = 0;
    virtual void GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv) = 0;
    virtual void GetUVTransform(Matrix3& transform) = 0;
    virtual int GetTextureTiling() = 0;
    virtual void SetTextureTiling(int tiling) = 0;
    virtual int GetUVWSource() = 0;
    virtual int GetMapChannel() = 0;
    virtual void SetMapChannel(int channel) = 0;
    virtual void InitSlotType(int slotType) = 0;
    // The tiling and mirror flags a display image is made with.
    virtual int SymFlags() = 0;
};

class MAXSDK_API TextureOutput : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXOUTPUT_CLASS_ID; }
    virtual AColor Filter(const AColor& colour) = 0;
    virtual float Filter(float value) = 0;
    virtual Point3 Filter(const Point3& value) = 0;
    virtual float GetOutputLevel(TimeValue t) = 0;
    virtual void SetOutputLevel(TimeValue t, float level) = 0;
    virtual void SetInvert(BOOL invert) = 0;
    virtual BOOL GetInvert() = 0;
};

// A new UV generator and a new texture output with default settings; each
// has its parameter block 0 and its own class descriptor.
MAXSDK_API UVGen* GetNewDefaultUVGen();
MAXSDK_API TextureOutput* GetNewDefaultTextureOutput();
